// The pane's own widgets with the recording component: its keys and mouse
// buttons, zoom, the find bar, the downloads strip, the progress, status and
// trouble lines. The component's signals stand in for the engine's; what the
// pane shows is read from its widgets.
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/StatusLine.h"
#include "window/FakeComponent.h"
#include "window/Rig.h"

namespace {

using browser::DownloadState;
using Phase = DownloadState::Phase;

constexpr unsigned kCtrl = GDK_CONTROL_MASK, kShift = GDK_SHIFT_MASK, kAlt = GDK_MOD1_MASK;
// Caps Lock and Num Lock, which change no key of the pane.
constexpr unsigned kLocks = GDK_LOCK_MASK | GDK_MOD2_MASK;

browser::Component& Page() {
  return *Fake().last;
}

bool HasClass(GtkWidget* widget, const char* name) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(widget), name);
}

// The widgets under `root`, its own inner ones included, in order.
void Collect(GtkWidget* root, std::vector<GtkWidget*>& out) {
  // The parent goes in before its children, so a list built from this runs from the outside in and
  // its front is the first match in tree order.
  out.push_back(root);
  // gtk_container_forall also visits children a widget made for itself, which
  // gtk_container_foreach would pass over. The callback is a plain C function and can capture
  // nothing, so the list travels through the user data pointer.
  if (GTK_IS_CONTAINER(root))
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer found) {
          Collect(child, *static_cast<std::vector<GtkWidget*>*>(found));
        },
        &out);
}

// Gathers the whole tree first and then filters it. The widgets are borrowed, not referenced: a
// result is good only until the pane destroys one of them, so tests ask again after a row has been
// closed.
std::vector<GtkWidget*> Under(GtkWidget* root, const std::function<bool(GtkWidget*)>& which) {
  std::vector<GtkWidget*> all, kept;
  Collect(root, all);
  for (GtkWidget* w : all)
    if (which(w)) kept.push_back(w);
  return kept;
}

GtkWidget* ThePane() {
  return GTK_WIDGET(Form1->WebBrowser1->gobj());
}

// The pane's part with this style class; null while there is none.
GtkWidget* Part(const char* style_class, GtkWidget* root = ThePane()) {
  auto found = Under(root, [&](GtkWidget* w) { return HasClass(w, style_class); });
  return found.empty() ? nullptr : found.front();
}

// Download rows hold progress bars of their own, so the style class is asked for as well as the
// type.
GtkWidget* Progress() {
  auto found =
      Under(ThePane(), [](GtkWidget* w) { return GTK_IS_PROGRESS_BAR(w) && HasClass(w, "osd"); });
  return found.empty() ? nullptr : found.front();
}

bool Shown(GtkWidget* widget) {
  // gtk_widget_is_visible looks at the ancestors too, so a part inside a hidden strip or bar does
  // not count as shown. A null widget is simply not shown, which lets callers pass on what Part
  // returned.
  return widget && gtk_widget_is_visible(widget);
}

std::string Text(GtkWidget* label) {
  return label ? gtk_label_get_text(GTK_LABEL(label)) : "(none)";
}

// What a label of the pane says while it is shown; "" when it is not.
std::string ShownText(GtkWidget* label) {
  return Shown(label) ? Text(label) : "";
}

std::vector<std::string> Ops() {
  std::vector<std::string> ops;
  for (const Call& call : Fake().calls) ops.push_back(call.op);
  return ops;
}

GdkEvent* EventOnView(GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Page().View().gobj()));
  // gdk_event_free drops a reference on the event's window, so the event must own one; without it
  // the view's window would lose a reference with each event.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  return event;
}

// Delivered to the view as the toolkit delivers it: true when something took it.
bool Deliver(GdkEvent* event) {
  // The answer is kept before the event is freed. Messages are processed after that, so work the
  // handlers queued gets its turn before a test looks at the widgets.
  const bool taken = gtk_widget_event(GTK_WIDGET(Page().View().gobj()), event);
  gdk_event_free(event);
  framework::Application->ProcessMessages();
  return taken;
}

bool Click(guint button, GdkEventType type = GDK_BUTTON_PRESS) {
  GdkEvent* event = EventOnView(type);
  event->button.button = button;
  event->button.time = GDK_CURRENT_TIME;
  return Deliver(event);
}

bool Scroll(GdkScrollDirection direction, guint state, double delta_y = 0) {
  GdkEvent* event = EventOnView(GDK_SCROLL);
  event->scroll.direction = direction;
  event->scroll.state = state;
  event->scroll.delta_y = delta_y;
  event->scroll.time = GDK_CURRENT_TIME;
  return Deliver(event);
}

// The pane with the page focused, as after a click into it; a key the pane
// leaves alone reaches the page, which notes it in `heard`.
class Pane : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    // The form and its view live on from test to test, so whatever the last one left showing is
    // put away first: an open find bar, a hovered link, a trouble text, a running load.
    if (GtkWidget* bar = Part("pane-find"))
      gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), FALSE);
    Page().signal_hovered.emit("");
    Page().signal_trouble.emit("");
    Page().signal_loading.emit(false);
    // Comes after the clean-up above, because closing the bar makes the pane call the component;
    // resetting earlier would leave such calls, FindFinish for one, in the new test's record.
    Fake().Reset();
    Page().View().grab_focus();
    // Returning true ends the key's journey here, so a key counts once and does not go on to other
    // widgets.
    heard_ = Page().View().signal_key_press_event().connect([this](GdkEventKey*) {
      ++heard;
      return true;
    });
  }
  void TearDown() override {
    // The view outlives the fixture and the handler holds `this`, so a connection left in place
    // would later write to a destroyed test.
    heard_.disconnect();
    EndDownloads();
  }

  // A download of this test; each gets an id of its own.
  DownloadState Download(Phase phase, const std::string& file = "/home/me/Downloads/report.bin") {
    DownloadState state;
    // Takes the id NewDownload gave last, so NewDownload comes first. Calling this again without
    // it describes a later state of the same download, which is how a test moves one row from
    // receiving to ended.
    state.id = next_id_;
    state.phase = phase;
    state.file = file;
    return state;
  }
  std::uint64_t NewDownload() {
    // The counter is static and only goes up, so ids differ between tests in one run as well; each
    // is noted for EndDownloads.
    ids_.push_back(++next_id_);
    return next_id_;
  }
  void EndDownloads() {
    // Close is shown only on a row whose download has ended, so each download of the test is first
    // reported as cancelled, whatever state it was in, and the rows are closed after that.
    for (std::uint64_t id : ids_) {
      DownloadState ended;
      ended.id = id;
      ended.phase = Phase::Cancelled;
      ended.file = "ended";
      Page().signal_download.emit(ended);
    }
    ids_.clear();
    for (GtkWidget* row : Rows()) gtk_button_clicked(GTK_BUTTON(RowButton(row, "Close")));
    framework::Application->ProcessMessages();
  }
  static std::vector<GtkWidget*> Rows() {
    GtkWidget* strip = Part("pane-downloads");
    if (!strip) return {};
    return Under(strip, [](GtkWidget* w) { return HasClass(w, "pane-download"); });
  }
  static GtkWidget* RowText(GtkWidget* row) {
    return Under(row, [](GtkWidget* w) { return GTK_IS_LABEL(w); }).front();
  }
  // A row's button by what a person reads on it or in its tip.
  static GtkWidget* RowButton(GtkWidget* row, const std::string& name) {
    for (GtkWidget* w : Under(row, [](GtkWidget* w) { return GTK_IS_BUTTON(w); })) {
      const char* label = gtk_button_get_label(GTK_BUTTON(w));
      // The tip is a fresh copy that the caller owns, so it is freed on each pass, before the
      // return as well as before the next button. Label and tip may both be null, and a button
      // with no label is found by its tip alone.
      gchar* tip = gtk_widget_get_tooltip_text(w);
      const bool match = (label && name == label) || (tip && name == tip);
      g_free(tip);
      if (match) return w;
    }
    return nullptr;
  }

  int heard = 0;  // keys that reached the page

 private:
  sigc::connection heard_;
  std::vector<std::uint64_t> ids_;
  static inline std::uint64_t next_id_ = 0;
};

// What the page can do when the key comes.
enum Can : unsigned { kNothing = 0, kBack = 1, kForward = 2, kStop = 4 };

// One key press and what must come of it. `name` becomes part of the test's name, so it holds only
// letters, digits and underscores. `can` is a sum of Can bits, `calls` the exact list of recorded
// operations, and `page_hears` whether the press gets through to the view.
struct KeyCase {
  const char* name;
  guint keyval;
  unsigned state;
  unsigned can;
  std::vector<std::string> calls;
  bool page_hears;
};

// clang-format off
const KeyCase kKeyCases[] = {
    {"alt_left_goes_back", GDK_KEY_Left, kAlt, kBack, {"GoBack"}, false},
    {"alt_left_with_nothing_behind_is_quiet", GDK_KEY_Left, kAlt, kNothing, {}, false},
    {"alt_keypad_left_goes_back", GDK_KEY_KP_Left, kAlt, kBack, {"GoBack"}, false},
    {"back_key", GDK_KEY_Back, 0, kBack, {"GoBack"}, false},
    {"alt_right_goes_forward", GDK_KEY_Right, kAlt, kForward, {"GoForward"}, false},
    {"alt_right_with_nothing_ahead_is_quiet", GDK_KEY_Right, kAlt, kNothing, {}, false},
    {"forward_key", GDK_KEY_Forward, 0, kForward, {"GoForward"}, false},
    {"f5_reloads", GDK_KEY_F5, 0, kNothing, {"Reload"}, false},
    {"ctrl_r_reloads", GDK_KEY_r, kCtrl, kNothing, {"Reload"}, false},
    {"ctrl_r_under_caps_lock_reloads", GDK_KEY_R, kCtrl | kLocks, kNothing, {"Reload"}, false},
    {"shift_f5_skips_the_cache", GDK_KEY_F5, kShift, kNothing, {"ReloadFromNetwork"}, false},
    {"ctrl_f5_skips_the_cache", GDK_KEY_F5, kCtrl, kNothing, {"ReloadFromNetwork"}, false},
    {"ctrl_shift_r_skips_the_cache", GDK_KEY_R, kCtrl | kShift, kNothing, {"ReloadFromNetwork"}, false},
    {"escape_stops_a_load", GDK_KEY_Escape, 0, kStop, {"Stop"}, false},
    {"escape_with_nothing_to_stop_is_the_pages", GDK_KEY_Escape, 0, kNothing, {}, true},
    {"ctrl_p_prints", GDK_KEY_p, kCtrl, kNothing, {"Print"}, false},
    {"ctrl_shift_b_toggles_the_sites_trackers", GDK_KEY_B, kCtrl | kShift, kNothing, {"ToggleTrackerBlocking"}, false},
    {"ctrl_b_is_the_pages", GDK_KEY_b, kCtrl, kNothing, {}, true},
    {"f3_without_a_search_is_the_pages", GDK_KEY_F3, 0, kNothing, {}, true},
    {"ctrl_g_without_a_search_is_the_pages", GDK_KEY_g, kCtrl, kNothing, {}, true},
    {"a_letter_is_the_pages", GDK_KEY_b, 0, kNothing, {}, true},
    // Another modifier on top makes another key.
    {"ctrl_alt_left_is_the_pages", GDK_KEY_Left, kCtrl | kAlt, kBack, {}, true},
    {"super_f5_is_the_pages", GDK_KEY_F5, GDK_SUPER_MASK, kNothing, {}, true},
};
// clang-format on

void PrintTo(const KeyCase& key, std::ostream* out) {
  *out << key.name;
}

class PaneKey : public Pane, public testing::WithParamInterface<KeyCase> {};

TEST_P(PaneKey, ActsOrLeavesTheKeyToThePage) {
  const KeyCase& key = GetParam();
  // Each bit becomes a plain yes or no: for escape_stops_a_load, `can` is 4, so 4 & kBack and 4 &
  // kForward give false and only loading is true.
  Fake().can_go_back = key.can & kBack;
  Fake().can_go_forward = key.can & kForward;
  Fake().loading = key.can & kStop;
  Press(key.keyval, key.state);
  EXPECT_EQ(Ops(), key.calls);
  // The calls alone can't tell a key the pane swallowed from one it passed on. Alt+Left with
  // nothing behind records nothing and is not heard either; Ctrl+B records nothing but is heard
  // once.
  EXPECT_EQ(heard, key.page_hears ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Window, PaneKey, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& row) { return row.param.name; });

TEST_F(Pane, MouseBackAndForwardButtonsGoThroughHistory) {
  Fake().can_go_back = Fake().can_go_forward = true;
  const struct {
    guint button;
    GdkEventType type;
    std::vector<std::string> calls;
    bool taken;
  } table[] = {
      {8, GDK_BUTTON_PRESS, {"GoBack"}, true},
      {9, GDK_BUTTON_PRESS, {"GoForward"}, true},
      // The second press of a double click has already acted once.
      {8, GDK_2BUTTON_PRESS, {}, false},
      {1, GDK_BUTTON_PRESS, {}, false},
      {3, GDK_BUTTON_PRESS, {}, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << "button " << row.button << " event " << row.type);
    Fake().calls.clear();
    EXPECT_EQ(Click(row.button, row.type), row.taken);
    EXPECT_EQ(Ops(), row.calls);
  }
}

TEST_F(Pane, ZoomStepsThroughTheLevelsAndSaysWhereItIs) {
  const struct {
    double from;
    guint keyval;
    unsigned state;
    double to;
    const char* shown;
  } table[] = {
      {1.0, GDK_KEY_plus, kCtrl, 1.1, "Zoom 110 %"},
      {1.0, GDK_KEY_plus, kCtrl | kShift, 1.1, "Zoom 110 %"},
      {1.1, GDK_KEY_equal, kCtrl, 1.2, "Zoom 120 %"},
      {1.2, GDK_KEY_KP_Add, kCtrl, 1.33, "Zoom 133 %"},
      {1.0, GDK_KEY_ZoomIn, 0, 1.1, "Zoom 110 %"},
      {1.0, GDK_KEY_minus, kCtrl, 0.9, "Zoom 90 %"},
      {0.9, GDK_KEY_KP_Subtract, kCtrl, 0.8, "Zoom 80 %"},
      {0.8, GDK_KEY_ZoomOut, 0, 0.67, "Zoom 67 %"},
      {2.4, GDK_KEY_0, kCtrl, 1.0, "Zoom 100 %"},
      {0.3, GDK_KEY_KP_0, kCtrl, 1.0, "Zoom 100 %"},
      {0.5, GDK_KEY_KP_Insert, kCtrl, 1.0, "Zoom 100 %"},
      // At either end it stays.
      {3.0, GDK_KEY_plus, kCtrl, 3.0, "Zoom 300 %"},
      {0.3, GDK_KEY_minus, kCtrl, 0.3, "Zoom 30 %"},
      // Between two levels, a step goes to the next one either way.
      {1.25, GDK_KEY_plus, kCtrl, 1.33, "Zoom 133 %"},
      {1.25, GDK_KEY_minus, kCtrl, 1.2, "Zoom 120 %"},
      // Close enough to a level counts as on it.
      {1.098, GDK_KEY_plus, kCtrl, 1.2, "Zoom 120 %"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.from << " " << gdk_keyval_name(row.keyval));
    // The component's level is set directly, so the pane has to start from what Zoom() says now
    // and not from a level it remembers. From 1.25, which is no step, plus gives 1.33 and minus
    // 1.2; 1.098 counts as 1.1, so plus goes on to 1.2.
    Fake().zoom = row.from;
    Press(row.keyval, row.state);
    EXPECT_DOUBLE_EQ(Fake().zoom, row.to);
    EXPECT_EQ(ShownText(Part("pane-zoom")), row.shown);
    EXPECT_EQ(heard, 0);
  }
}

TEST_F(Pane, CtrlWheelZoomsANotchAStepAndATouchpadByDegrees) {
  const struct {
    GdkScrollDirection direction;
    unsigned state;
    double delta_y;
    double to;
    bool taken;
  } table[] = {
      {GDK_SCROLL_UP, kCtrl, 0, 1.1, true},
      {GDK_SCROLL_DOWN, kCtrl, 0, 1.0, true},
      {GDK_SCROLL_DOWN, kCtrl | kLocks, 0, 0.9, true},
      // Half a notch does nothing yet; the second half makes a step.
      {GDK_SCROLL_SMOOTH, kCtrl, 0.5, 0.9, true},
      {GDK_SCROLL_SMOOTH, kCtrl, 0.5, 0.8, true},
      {GDK_SCROLL_SMOOTH, kCtrl, -2, 1.0, true},
      // Without Ctrl, or with more held, the page scrolls.
      {GDK_SCROLL_UP, 0, 0, 1.0, false},
      {GDK_SCROLL_UP, kCtrl | kShift, 0, 1.0, false},
      {GDK_SCROLL_SMOOTH, 0, -1, 1.0, false},
  };
  // The rows build on one another, as zoom is not set back between them: 1.0 goes up to 1.1, down
  // to 1.0 and 0.9, holds at 0.9 for the first half notch and reaches 0.8 with the second. A delta
  // of -2 is then two steps up, through 0.9 to 1.0. Changing the order changes the expected
  // levels.
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.direction << " " << row.state << " " << row.delta_y);
    // The first half notch is taken although the zoom stays put: with Ctrl held, the page must not
    // scroll in the meantime.
    EXPECT_EQ(Scroll(row.direction, row.state, row.delta_y), row.taken);
    EXPECT_DOUBLE_EQ(Fake().zoom, row.to);
  }
}

TEST_F(Pane, ZoomLevelShowsBrieflyThenGoes) {
  Press(GDK_KEY_plus, kCtrl);
  EXPECT_TRUE(Shown(Part("pane-zoom")));
  EXPECT_TRUE(WaitFor([] { return !Shown(Part("pane-zoom")); }));
  EXPECT_DOUBLE_EQ(Fake().zoom, 1.1);
}

// The find bar as a person uses it: open, type, read the count, step, close.
class Finding : public Pane {
 protected:
  static GtkWidget* Bar() { return Part("pane-find"); }
  static GtkWidget* Entry() {
    return Under(Bar(), [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); }).front();
  }
  // dim-label is a general GTK style class, so the search is kept to the bar, where it marks the
  // count.
  static GtkWidget* Count() { return Part("dim-label", Bar()); }
  static GtkWidget* Step(const char* name) {
    // The step buttons are told apart by their accessible names, the ones a screen reader speaks.
    // A button without a name gives null and is skipped.
    for (GtkWidget* w : Under(Bar(), [](GtkWidget* w) { return GTK_IS_BUTTON(w); }))
      if (const char* n = atk_object_get_name(gtk_widget_get_accessible(w));
          n && n == std::string(name))
        return w;
    return nullptr;
  }
  static bool Open() {
    GtkWidget* bar = Bar();
    // Closing a GtkSearchBar folds away its inner revealer while the bar itself may stay visible,
    // so search mode has to be asked too.
    return bar && Shown(bar) && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar));
  }
  // Opens the bar and types `text`, as a person would; the search starts
  // once the typing pauses.
  void Search(const char* text) {
    Press(GDK_KEY_f, kCtrl);
    ASSERT_TRUE(Open());
    gtk_entry_set_text(GTK_ENTRY(Entry()), text);
    ASSERT_TRUE(
        WaitFor([&] { return !Fake().searched.empty() && Fake().searched.back() == text; }));
    // Drops the opening search from the record; the test then sees only what its own steps cause.
    Fake().calls.clear();
    Fake().searched.clear();
  }
};

TEST_F(Finding, OpensWithTheEntryFocusedAndSearchesAsTyped) {
  Press(GDK_KEY_f, kCtrl);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(gtk_widget_has_focus(Entry()));
  gtk_entry_set_text(GTK_ENTRY(Entry()), "apple");
  EXPECT_TRUE(WaitFor([] { return Fake().searched == std::vector<std::string>{"apple"}; }));
  // The page's menu asks for the bar too; open, it keeps what it holds.
  Page().View().grab_focus();
  // The focus was moved to the page just before, so the request has to bring it back to the entry.
  Page().signal_find_requested.emit();
  framework::Application->ProcessMessages();
  EXPECT_TRUE(Open());
  EXPECT_TRUE(gtk_widget_has_focus(Entry()));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Entry())), "apple");
}

TEST_F(Finding, CountSaysWhatTheSearchFound) {
  Search("apple");
  const struct {
    browser::FindResult result;
    const char* count;
    bool error;
    bool steps;
  } table[] = {
      {{"apple", 5, 0}, "5 matches", false, true},
      {{"apple", 5, 2}, "2 of 5", false, true},
      {{"apple", 1, 0}, "1 match", false, true},
      {{"apple", 1, 1}, "1 of 1", false, true},
      {{"apple", 0, 0}, "No matches", true, false},
      // An answer to an older search changes nothing.
      {{"appl", 3, 1}, "No matches", true, false},
      {{"apple", 2, 1}, "1 of 2", false, true},
      {{"", 4, 1}, "1 of 2", false, true},
  };
  // The third number is the current match, counted from 1, and 0 while there is none: {5, 0} reads
  // "5 matches" and {5, 2} reads "2 of 5". Order matters here, because an ignored result is
  // recognised by the row before it still showing: "appl" leaves "No matches", and the empty text
  // leaves "1 of 2".
  for (const auto& row : table) {
    SCOPED_TRACE(row.result.text + " " + std::to_string(row.result.matches));
    Page().signal_found.emit(row.result);
    EXPECT_EQ(Text(Count()), row.count);
    EXPECT_EQ(HasClass(Entry(), "error"), row.error);
    // With nothing found there is nowhere to step, so both buttons go insensitive together with
    // the error mark.
    EXPECT_EQ(gtk_widget_get_sensitive(Step("Next match")), row.steps);
    EXPECT_EQ(gtk_widget_get_sensitive(Step("Previous match")), row.steps);
  }
}

TEST_F(Finding, KeysAndButtonsStepThroughTheMatches) {
  const struct {
    const char* name;
    std::function<void()> act;
    const char* call;
  } table[] = {
      {"Enter", [] { Press(GDK_KEY_Return); }, "FindNext"},
      {"keypad Enter", [] { Press(GDK_KEY_KP_Enter); }, "FindNext"},
      {"Shift+Enter", [] { Press(GDK_KEY_Return, kShift); }, "FindPrevious"},
      {"F3", [] { Press(GDK_KEY_F3); }, "FindNext"},
      {"Shift+F3", [] { Press(GDK_KEY_F3, kShift); }, "FindPrevious"},
      {"Ctrl+G", [] { Press(GDK_KEY_g, kCtrl); }, "FindNext"},
      {"Ctrl+Shift+G", [] { Press(GDK_KEY_G, kCtrl | kShift); }, "FindPrevious"},
      {"next button", [] { gtk_button_clicked(GTK_BUTTON(Step("Next match"))); }, "FindNext"},
      {"previous button", [] { gtk_button_clicked(GTK_BUTTON(Step("Previous match"))); },
       "FindPrevious"},
  };
  Search("apple");
  Page().signal_found.emit({"apple", 5, 1});
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Fake().calls.clear();
    row.act();
    // Exactly one call per act: a key handled by both the entry and the pane would show up twice.
    EXPECT_EQ(Ops(), std::vector<std::string>{row.call});
    EXPECT_TRUE(Open());
  }
  // From the page too, while the bar holds a search.
  Page().View().grab_focus();
  Fake().calls.clear();
  Press(GDK_KEY_F3);
  EXPECT_EQ(Ops(), std::vector<std::string>{"FindNext"});
  EXPECT_EQ(heard, 0);
}

TEST_F(Finding, ANewPageIsSearchedAgain) {
  Search("apple");
  Page().signal_loading.emit(true);
  // Search emptied the list, so this shows that the start of a load does not search. The end of
  // the load calls Find again at once, with no typing pause to wait for.
  EXPECT_TRUE(Fake().searched.empty());
  Page().signal_loading.emit(false);
  EXPECT_EQ(Fake().searched, std::vector<std::string>{"apple"});
}

TEST_F(Finding, EscapeClosesTheBarAndGivesThePageBack) {
  const struct {
    const char* name;
    bool from_page;  // the page has the focus, not the bar
    bool loading;
  } table[] = {
      {"in the bar", false, false},
      {"from the page", true, false},
      {"from the page while loading: it stops the load too", true, true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Search("apple");
    // Gives the count a text, "1 of 5", so finding it empty after Escape proves that closing
    // cleared it.
    Page().signal_found.emit({"apple", 5, 1});
    if (row.from_page) Page().View().grab_focus();
    Fake().loading = row.loading;
    Press(GDK_KEY_Escape);
    EXPECT_FALSE(Open());
    auto ops = Ops();
    // One Escape does the whole job: the search is finished exactly once, and in the last row the
    // same press also stops the load.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "FindFinish"), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Stop"), row.loading ? 1 : 0);
    EXPECT_TRUE(Page().View().has_focus());
    EXPECT_EQ(Text(Count()), "");
    EXPECT_EQ(heard, 0);
    // Closed, the step keys are the page's again.
    Fake().calls.clear();
    Fake().loading = false;
    Press(GDK_KEY_F3);
    EXPECT_EQ(Ops(), std::vector<std::string>{});
    EXPECT_EQ(heard, 1);
    // The next row expects an unheard Escape, so the F3 just counted must not carry over.
    heard = 0;
  }
}

// One state of a download and the row it must give. A `progress` below zero means the size is
// unknown, and the text then counts bytes: 2000 received reads 2.0 kB, while 0.42 reads 42 %.
// `detail` is the folder for NotWritable and the engine's own words for Other.
struct RowCase {
  const char* name;
  Phase phase;
  double progress;
  std::uint64_t received;
  DownloadState::Failure failure;
  const char* detail;
  const char* text;
  bool running;  // the bar and Cancel; otherwise Close
  bool error;
};

TEST_F(Pane, DownloadRowSaysHowFarItIsAndHowItEnded) {
  using Failure = DownloadState::Failure;
  // U+2068 and U+2069 isolate a name, folder or message from the sentence around it, so
  // right-to-left text in one cannot reorder the rest. Only the saved row gives the full path; the
  // others name the file alone.
  const RowCase table[] = {
      {"starting",
       Phase::Receiving,
       0,
       0,
       {},
       "",
       "Saving \u2068report.bin\u2069 \u2014 0 %",
       true,
       false},
      {"under way",
       Phase::Receiving,
       0.42,
       4200,
       {},
       "",
       "Saving \u2068report.bin\u2069 \u2014 42 %",
       true,
       false},
      {"size unknown",
       Phase::Receiving,
       -1,
       2000,
       {},
       "",
       "Saving \u2068report.bin\u2069 \u2014 2.0\u00a0kB",
       true,
       false},
      {"saved",
       Phase::Saved,
       1,
       10000,
       {},
       "",
       "Saved: \u2068/home/me/Downloads/report.bin\u2069",
       false,
       false},
      {"cancelled",
       Phase::Cancelled,
       0.5,
       5000,
       {},
       "",
       "Cancelled: \u2068report.bin\u2069 was not saved",
       false,
       false},
      {"failed", Phase::Failed, 0.5, 5000, Failure::DiskFull, "",
       "\u2068report.bin\u2069 was not saved: the disk is full", false, true},
      {"folder", Phase::Failed, 0, 0, Failure::NotWritable, "/sys",
       "\u2068report.bin\u2069 was not saved: the folder \u2068/sys\u2069 cannot be written to",
       false, true},
      {"not written", Phase::Failed, 0, 0, Failure::NotWritten, "",
       "\u2068report.bin\u2069 was not saved: the file could not be written", false, true},
      {"cut short", Phase::Failed, 0.5, 5000, Failure::ConnectionLost, "",
       "\u2068report.bin\u2069 was not saved: the connection was lost", false, true},
      {"engine's words", Phase::Failed, 0, 0, Failure::Other, "Odd failure",
       "\u2068report.bin\u2069 was not saved: \u2068Odd failure\u2069", false, true},
      {"no words", Phase::Failed, 0, 0, Failure::Other, "",
       "\u2068report.bin\u2069 was not saved: unknown error", false, true},
  };
  for (const RowCase& row : table) {
    SCOPED_TRACE(row.name);
    NewDownload();
    DownloadState state = Download(row.phase);
    state.progress = row.progress;
    state.received = row.received;
    state.failure = row.failure;
    state.detail = row.detail;
    Page().signal_download.emit(state);
    ASSERT_TRUE(Shown(Part("pane-downloads")));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(RowText(rows[0])), row.text);
    EXPECT_EQ(HasClass(RowText(rows[0]), "error"), row.error);
    GtkWidget* bar = Under(rows[0], [](GtkWidget* w) { return GTK_IS_PROGRESS_BAR(w); }).front();
    EXPECT_EQ(Shown(bar), row.running);
    // With the size unknown, progress is -1, which is no fraction a bar could show, so there is
    // nothing to compare.
    if (row.running && row.progress >= 0) {
      EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), row.progress);
    }
    EXPECT_EQ(Shown(RowButton(rows[0], "Cancel")), row.running);
    EXPECT_EQ(Shown(RowButton(rows[0], "Close")), !row.running);
    EndDownloads();
    EXPECT_FALSE(Shown(Part("pane-downloads")));
  }
}

TEST_F(Pane, CancelAsksTheComponentAndCloseTakesTheRowAway) {
  const std::uint64_t first = NewDownload();
  Page().signal_download.emit(Download(Phase::Receiving));
  const std::uint64_t second = NewDownload();
  Page().signal_download.emit(Download(Phase::Receiving, "/tmp/other.zip"));
  ASSERT_EQ(Rows().size(), 2u);
  gtk_button_clicked(GTK_BUTTON(RowButton(Rows()[1], "Cancel")));
  EXPECT_EQ(Fake().cancelled, std::vector<std::uint64_t>{second});
  // The row stays until the component says how it ended.
  EXPECT_EQ(Rows().size(), 2u);
  // Same id as the row asked to cancel, as no download was added since, so this changes that row
  // and adds none.
  DownloadState ended = Download(Phase::Cancelled, "/tmp/other.zip");
  Page().signal_download.emit(ended);
  EXPECT_EQ(Text(RowText(Rows()[1])), "Cancelled: \u2068other.zip\u2069 was not saved");
  gtk_button_clicked(GTK_BUTTON(RowButton(Rows()[1], "Close")));
  framework::Application->ProcessMessages();
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(Shown(Part("pane-downloads")));
  DownloadState saved = Download(Phase::Saved);
  // Download filled in the newest id, which is the second's, so the first one's is put back by
  // hand.
  saved.id = first;
  Page().signal_download.emit(saved);
  gtk_button_clicked(GTK_BUTTON(RowButton(Rows()[0], "Close")));
  framework::Application->ProcessMessages();
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(Shown(Part("pane-downloads")));
}

TEST_F(Pane, ProgressLineShowsOnceALoadLastsAndGoesWhenItEnds) {
  GtkWidget* line = Progress();
  ASSERT_NE(line, nullptr);
  const auto settle = [] {
    // Twice kOverlaySettleMs gives a pending show ample time to turn up, so a line still hidden
    // afterwards was really called off and is not just late.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * browser::kOverlaySettleMs);
    WaitFor([&] { return std::chrono::steady_clock::now() > until; });
  };
  // A quick load shows nothing.
  Fake().loading = true;
  Page().signal_loading.emit(true);
  EXPECT_FALSE(Shown(line));
  Fake().loading = false;
  Page().signal_loading.emit(false);
  settle();
  EXPECT_FALSE(Shown(line));

  // A slow one: a sliver first, then the engine's estimates.
  Fake().loading = true;
  Page().signal_loading.emit(true);
  EXPECT_TRUE(WaitFor([&] { return Shown(line); }));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(line)), 0.05);
  Page().signal_progress.emit(0.6);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(line)), 0.6);
  // Another load while it shows keeps the line, from a sliver again.
  Page().signal_loading.emit(true);
  // No wait this time: a line already up must not blink out and go through the delay again.
  EXPECT_TRUE(Shown(line));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(line)), 0.05);
  Fake().loading = false;
  Page().signal_loading.emit(false);
  EXPECT_FALSE(Shown(line));
  // A late estimate after the end changes nothing.
  Page().signal_progress.emit(0.9);
  EXPECT_FALSE(Shown(line));
  // The end of the load set the bar back to 0, and the late 0.9 must not have moved it.
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(line)), 0);
}

TEST_F(Pane, StatusLineSaysWhereALinkGoesAndWhichPageIsShown) {
  GtkWidget* line = Part("pane-status");
  ASSERT_NE(line, nullptr);
  const std::string link = "http://127.0.0.1:8000/next?a=1";
  const std::string shown = "\u2068" + link + "\u2069";  // a page's text, isolated
  const struct {
    const char* step;
    std::function<void()> act;
    std::string shown;  // "" : hidden
  } table[] = {
      {"hover", [&] { Page().signal_hovered.emit(link); }, shown},
      {"leave", [] { Page().signal_hovered.emit(""); }, ""},
      {"plain page",
       [] {
         Page().signal_committed.emit({"http://127.0.0.1/a", browser::Security::Insecure});
       },
       "\u2068http://127.0.0.1/a\u2069 \u2014 not secure"},
      {"verified page",
       [] {
         Page().signal_committed.emit({"https://localhost/b", browser::Security::Verified});
       },
       "\u2068https://localhost/b\u2069 \u2014 verified connection"},
      {"own page",
       [] {
         Page().signal_committed.emit({"file:///tmp/c.html", browser::Security::None});
       },
       "\u2068file:///tmp/c.html\u2069"},
      // A link under the pointer says more than the page, until it is left.
      {"hover over the page's line", [&] { Page().signal_hovered.emit(link); }, shown},
      {"leave again", [] { Page().signal_hovered.emit(""); }, "\u2068file:///tmp/c.html\u2069"},
      {"notice", [] { Page().signal_notice.emit("The page was not allowed to use your camera"); },
       "The page was not allowed to use your camera"},
  };
  // The steps form one story and depend on their order. Before a page is committed in this test,
  // leaving a link hides the line; after that, leaving brings back the page's address, so the pane
  // has to remember the page while a link is shown.
  for (const auto& row : table) {
    SCOPED_TRACE(row.step);
    row.act();
    EXPECT_TRUE(WaitFor([&] { return ShownText(line) == row.shown; })) << Text(line);
    EXPECT_EQ(Shown(line), !row.shown.empty());
  }
}

TEST_F(Pane, TroubleLineShowsWhileThePaneCannotShowPages) {
  GtkWidget* line = Part("pane-trouble");
  ASSERT_NE(line, nullptr);
  for (const std::string text :
       {"The page's process ended three times; type an address to try again", "", "x", ""}) {
    SCOPED_TRACE(text);
    Page().signal_trouble.emit(text);
    EXPECT_EQ(ShownText(line), text);
    EXPECT_EQ(Shown(line), !text.empty());
  }
}

// Enter, as a person presses it in a box: the focused button answers once
// it has shown itself pressed.
void PressEnter(GtkDialog* box) {
  bool answered = false;
  // Swapped, so the handler gets the address of `answered` as its first argument and can ignore
  // the dialog and the response id. The plus turns the lambda into the plain function pointer
  // G_CALLBACK needs.
  const gulong id = g_signal_connect_swapped(
      box, "response", G_CALLBACK(+[](bool* answered) { *answered = true; }), &answered);
  Press(GDK_KEY_Return, 0, GTK_WIDGET(box));
  WaitFor([&] { return answered; });
  // The handler points at a local variable, so it must be gone before this returns, answered or
  // not.
  g_signal_handler_disconnect(box, id);
}

// The login question: the real host and the user name, and Cancel unless the
// person says otherwise.
TEST_F(Pane, ALoginIsSentOnlyWhenThePersonSaysSo) {
  const struct {
    browser::Address::Login login;
    bool by_default;  // answered with the box's default (Enter), or with "Log In"
    const char* question;
    bool sent;
  } table[] = {
      {{"trusted.example", "other.test"},
       false,
       "Log in to \u2068other.test\u2069 as “\u2068trusted.example\u2069”?",
       true},
      {{"trusted.example", "other.test"},
       true,
       "Log in to \u2068other.test\u2069 as “\u2068trusted.example\u2069”?",
       false},
      {{"", "127.0.0.1"}, false, "Log in to \u2068127.0.0.1\u2069 with a password?", true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.question);
    // Starts as the wrong answer, so the check at the end passes only if the signal really ran and
    // returned the expected one.
    bool sent = !row.sent;
    // The signal waits for the person's answer, so it runs inside Answering, and the second
    // function is called while the box is up. By returning at once it leaves the answer to
    // Answering; otherwise it presses Enter itself, and Cancel is the default then, so nothing is
    // sent.
    auto boxes = Answering(
        [&] { sent = Page().signal_confirm_login.emit(row.login); },
        [&](const Box&) {
          if (!row.by_default) return;
          // The toplevels include the main window and perhaps hidden dialogs, so only a mapped
          // message dialog gets the key.
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
              PressEnter(GTK_DIALOG(w->data));
          g_list_free(windows);
        });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.question);
    EXPECT_EQ(boxes[0].type, GTK_MESSAGE_QUESTION);
    EXPECT_EQ(boxes[0].buttons, 2);
    EXPECT_EQ(sent, row.sent);
  }
}

}  // namespace
