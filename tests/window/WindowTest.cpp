// The browser window under a real X server, with a recording component.
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <glibmm/ustring.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "Unit1.h"
#include "browser/DownloadStrip.h"
#include "browser/OleErrors.h"
#include "browser/OutsideText.h"
#include "browser/StatusLine.h"
#include "framework/Application.h"
#include "framework/GLibMemory.h"
#include "window/FakeComponent.h"
#include "window/Rig.h"

using framework::Application;

namespace {

// Where a control should be, in pixels of its parent.
struct Place {
  const char* name;
  Gtk::Widget* control;
  double left, top, width, height;
};

// The stored layout at `f` times its 96 dpi, in a client area `width` by
// `height`: what the window has more than the stored size (at that scale) goes
// to the address box and the pane.
std::vector<Place> Layout(int width, int height, double f = 1) {
  const double wider = width - 635 * f, taller = height - 300 * f;
  return {
      {"Panel1", Form1->Panel1, 0, 0, double(width), 41 * f},
      {"Button1", Form1->Button1, 8 * f, 8 * f, 75 * f, 25 * f},
      {"Button2", Form1->Button2, 88 * f, 8 * f, 75 * f, 25 * f},
      {"Button3", Form1->Button3, 168 * f, 8 * f, 75 * f, 25 * f},
      {"Edit1", Form1->Edit1, 248 * f, 8 * f, std::max(0.0, 337 * f + wider), 25 * f},
      {"Button4", Form1->Button4, 592 * f + wider, 8 * f, 35 * f, 25 * f},
      {"WebBrowser1", Form1->WebBrowser1, 0, 41 * f, double(width),
       std::max(0.0, 259 * f + taller)},
  };
}

// What differs from `layout` by a pixel or more, one line a figure. A control
// with nothing left of its width or height is not shown.
std::string Misplaced(const std::vector<Place>& layout) {
  std::string wrong;
  for (const Place& p : layout) {
    Gtk::Widget& parent = p.control->get_parent() == Form1->Panel1
                              ? static_cast<Gtk::Widget&>(*Form1->Panel1)
                              : static_cast<Gtk::Widget&>(*Form1);
    if (p.width < 1 || p.height < 1) {
      if (p.control->get_child_visible()) wrong += std::string(p.name) + " is shown\n";
      continue;
    }
    int x = -1, y = -1;
    p.control->translate_coordinates(parent, 0, 0, x, y);
    const std::pair<const char*, std::pair<int, double>> figures[] = {
        {"left", {x, p.left}},
        {"top", {y, p.top}},
        {"width", {p.control->get_allocated_width(), p.width}},
        {"height", {p.control->get_allocated_height(), p.height}},
    };
    for (const auto& [figure, values] : figures)
      if (std::abs(values.first - values.second) >= 1)
        wrong += Glib::ustring::compose("%1 %2 %3, not %4\n", p.name, figure, values.first,
                                        values.second);
    if (!p.control->get_child_visible()) wrong += std::string(p.name) + " is not shown\n";
  }
  return wrong;
}

TEST_F(Window, StoredLayoutHoldsAndFollowsTheAnchors) {
  EXPECT_EQ(Form1->get_title(), "Form1");
  int x = -1, y = -1;
  Form1->get_position(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(Form1->Button1->get_label(), "Vissza");
  EXPECT_EQ(Form1->Button2->get_label(), "Előre");
  EXPECT_EQ(Form1->Button3->get_label(), "Frissítés");
  EXPECT_EQ(Form1->Button4->get_label(), "OK");
  EXPECT_EQ(Form1->Edit1->get_text(), "");

  // Wider, taller, and narrower than the 298 pixels the fixed controls take:
  // there the address box gives up its width and then is not shown at all.
  for (auto [width, height] : {std::pair{635, 300}, {735, 400}, {320, 200}, {200, 30}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(Resize(width, height));
    EXPECT_EQ(Misplaced(Layout(width, height)), "");
  }
}

TEST_F(Window, WindowSetsNoSizeLimits) {
  // XSizeHints as the window manager reads it: flags, then four fields of the
  // position and size, then the minimum size.
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  ASSERT_TRUE(gdk_property_get(Form1->get_window()->gobj(), gdk_atom_intern("WM_NORMAL_HINTS", 0),
                               gdk_atom_intern("WM_SIZE_HINTS", 0), 0, 18 * 4, FALSE, &type,
                               &format, &length, &data));
  const std::unique_ptr<guchar, framework::GFree> owned(data);
  const auto* hints = reinterpret_cast<const long*>(data);
  constexpr long kMinSize = 1 << 4, kMaxSize = 1 << 5;
  ASSERT_GE(length, static_cast<gint>(7 * sizeof(long)));
  if (hints[0] & kMinSize) {
    EXPECT_LE(hints[5], 1) << "minimum width";
    EXPECT_LE(hints[6], 1) << "minimum height";
  }
  EXPECT_FALSE(hints[0] & kMaxSize);
}

TEST_F(Window, AddressBoxHasAnAccessibleNameAndShowsNoMore) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(Form1->Edit1->gobj()));
  ASSERT_NE(accessible, nullptr);
  EXPECT_STREQ(atk_object_get_name(accessible), "Address");
  EXPECT_EQ(Form1->Edit1->get_text(), "");
  EXPECT_EQ(Form1->Edit1->get_placeholder_text(), "");
  EXPECT_EQ(Form1->Edit1->get_tooltip_text(), "");
}

TEST_F(Window, TabOrderRunsThroughTheStripThenThePane) {
  // Narrow, "OK" stands left of "Frissítés" and the address box is not shown;
  // the order stays.
  const std::pair<int, std::vector<const void*>> table[] = {
      {635,
       {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Edit1, Form1->Button4,
        Fake().last_view}},
      {200,
       {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4, Fake().last_view,
        Form1->Button1}},
  };
  for (const auto& [width, expected] : table) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(Resize(width, 300));
    Form1->Button1->grab_focus();
    std::vector<const void*> order{Form1->get_focus()};
    for (int i = 0; i < 5; ++i) {
      Press(GDK_KEY_Tab);
      order.push_back(Form1->get_focus());
    }
    EXPECT_EQ(order, expected);
  }
}

// Whatever has the focus, Ctrl+L, Alt+D and F6 take it to the address box with
// its whole text selected, ready to be typed over; F6 there goes on to the page.
TEST_F(Window, WindowKeysBringTheFocusToTheAddressBoxAndF6GoesOnToThePage) {
  auto* view = const_cast<Gtk::Widget*>(static_cast<const Gtk::Widget*>(Fake().last_view));
  const std::string typed = "127.0.0.1:8/előre";
  const std::pair<guint, guint> keys[] = {{GDK_KEY_l, GDK_CONTROL_MASK},
                                          {GDK_KEY_L, GDK_CONTROL_MASK | GDK_LOCK_MASK},
                                          {GDK_KEY_d, GDK_MOD1_MASK},
                                          {GDK_KEY_F6, 0}};
  for (const auto& [keyval, state] : keys) {
    for (Gtk::Widget* from : {static_cast<Gtk::Widget*>(Form1->Button1), view,
                              static_cast<Gtk::Widget*>(Form1->Button4)}) {
      SCOPED_TRACE(std::string(gdk_keyval_name(keyval)) + " from " +
                   G_OBJECT_TYPE_NAME(from->gobj()));
      Type(typed.c_str());
      from->grab_focus();
      ASSERT_EQ(Form1->get_focus(), from);
      Press(keyval, state);
      EXPECT_EQ(Form1->get_focus(), Form1->Edit1);
      int start = -1, end = -1;
      EXPECT_TRUE(Form1->Edit1->get_selection_bounds(start, end));
      EXPECT_EQ(start, 0);
      EXPECT_EQ(end, Form1->Edit1->get_text_length());
      EXPECT_EQ(Form1->Edit1->get_text(), typed);
    }
  }
  EXPECT_TRUE(Fake().calls.empty());
  Press(GDK_KEY_F6);
  EXPECT_EQ(Form1->get_focus(), view);
  Press(GDK_KEY_F6);
  EXPECT_EQ(Form1->get_focus(), Form1->Edit1);
}

// As the close button does: the window is asked to close, and whatever
// answers that may still keep it.
TEST_F(Window, CtrlWAndCtrlQCloseTheWindowAsItsCloseButtonDoes) {
  int asked = 0;
  auto kept = Form1->signal_delete_event().connect(
      [&](GdkEventAny*) {
        ++asked;
        return true;
      },
      false);
  auto* view = const_cast<Gtk::Widget*>(static_cast<const Gtk::Widget*>(Fake().last_view));
  for (Gtk::Widget* from : {static_cast<Gtk::Widget*>(Form1->Edit1), view}) {
    from->grab_focus();
    Press(GDK_KEY_w, GDK_CONTROL_MASK);
    Press(GDK_KEY_q, GDK_CONTROL_MASK);
  }
  kept.disconnect();
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(Form1->get_visible());
  EXPECT_EQ(Form1->Edit1->get_text(), "");
}

TEST_F(Window, EnterAndOkNavigateToExactlyWhatWasTyped) {
  for (const char* text :
       {"", "  http://127.0.0.1:8/a b  ", "példa.hu/árvíztűrő tükörfúrógép", "\t"}) {
    SCOPED_TRACE(text);
    Fake().calls.clear();
    Type(text);
    Press(GDK_KEY_Return);
    Press(GDK_KEY_KP_Enter);
    Form1->Button4->clicked();
    Application->ProcessMessages();
    const Call call{"Navigate", U16(text)};
    EXPECT_EQ(Fake().calls, (std::vector<Call>{call, call, call}));
    EXPECT_EQ(Form1->Edit1->get_text(), text);
    EXPECT_EQ(Form1->get_title(), "Form1");
  }
}

TEST_F(Window, HeldEnterNavigatesOncePerRepeatAndOtherKeysDoNot) {
  int activations = 0;
  auto counted = Form1->Edit1->signal_activate().connect([&] { ++activations; });
  Type("127.0.0.1");
  for (int i = 0; i < 5; ++i) Press(GDK_KEY_Return);
  EXPECT_EQ(Fake().calls.size(), 5u);
  // The box still gets the character after the handler has seen it.
  EXPECT_EQ(activations, 5);
  counted.disconnect();
  Fake().calls.clear();
  Press(GDK_KEY_x);
  Press(GDK_KEY_Return, GDK_CONTROL_MASK);
  EXPECT_TRUE(Fake().calls.empty());
  EXPECT_EQ(Form1->Edit1->get_text(), "127.0.0.1x");
}

// The characters the box is typed reach the handler; Alt or Ctrl with a key
// is a command, not a character.
TEST_F(Window, OnlyATypedEnterNavigates) {
  const struct {
    const char* name;
    guint keyval;
    guint state;
    bool navigates;
  } table[] = {
      {"Enter", GDK_KEY_Return, 0, true},
      {"keypad Enter", GDK_KEY_KP_Enter, 0, true},
      {"Shift+Enter", GDK_KEY_Return, GDK_SHIFT_MASK, true},
      {"Alt+Enter", GDK_KEY_Return, GDK_MOD1_MASK, false},
      {"Alt+keypad Enter", GDK_KEY_KP_Enter, GDK_MOD1_MASK, false},
      {"Ctrl+Enter", GDK_KEY_Return, GDK_CONTROL_MASK, false},
      {"Ctrl+Alt+Enter", GDK_KEY_Return, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
  };
  Type("127.0.0.1");
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Fake().calls.clear();
    Press(row.keyval, row.state);
    EXPECT_EQ(Fake().calls.size(), row.navigates ? 1u : 0u);
  }
}

TEST_F(Window, FailedNavigationShowsOneBoxAndTheWindowGoesOn) {
  Type("nowhere");
  Fake().answer = {0x800C0005, "Die Seite ist kaputt.  \r\n"};
  auto boxes = Answering([] { Press(GDK_KEY_Return); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "bongeszo");
  EXPECT_EQ(boxes[0].text, "Die Seite ist kaputt.");
  EXPECT_EQ(boxes[0].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(boxes[0].buttons, 1);
  EXPECT_EQ(boxes[0].icon, "dialog-error@48");
  EXPECT_EQ(Form1->Edit1->get_text(), "nowhere");

  // No description: the code's own text, then the code itself.
  Fake().answer = {browser::E_INVALIDARG, ""};
  boxes = Answering([] { Form1->Button4->clicked(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The parameter is incorrect.");
  Fake().answer = {0x80DEAD01, ""};
  boxes = Answering([] { Form1->Button4->clicked(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "OLE error 80DEAD01.");

  // The silent kind shows nothing.
  Fake().answer = {browser::E_ABORT_SILENT, "ignored"};
  EXPECT_TRUE(Answering([] { Press(GDK_KEY_Return); }).empty());

  Fake().answer = {};
  Fake().calls.clear();
  Press(GDK_KEY_Return);
  EXPECT_EQ(Fake().calls.size(), 1u);
}

TEST_F(Window, ErrorWhileABoxIsOpenShowsItsOwnMessage) {
  // The person clicks "Előre" while the first box still waits; that second
  // error is raised during the first one's report, not because of it.
  Fake().answer = {browser::E_FAIL, "First"};
  auto boxes = Answering([] { Form1->Button4->clicked(); },
                         [](const Box& box) {
                           if (box.text != "First.") return;
                           Glib::signal_idle().connect_once([] {
                             Fake().answer = {browser::E_FAIL, "Second"};
                             Form1->Button2->clicked();
                           });
                         });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "First.");
  EXPECT_EQ(boxes[1].text, "Second.");
}

TEST_F(Window, HistoryButtonsMakeTheirOneCallOnTheirOwnPane) {
  Type("typed");
  const struct {
    Gtk::Button* TForm1::*button;
    const char* op;
  } table[] = {
      {&TForm1::Button1, "GoBack"}, {&TForm1::Button2, "GoForward"}, {&TForm1::Button3, "Refresh"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.op);
    Fake().calls.clear();
    (Form1->*row.button)->clicked();
    Application->ProcessMessages();
    EXPECT_EQ(Fake().calls, (std::vector<Call>{{row.op, {}}}));
    EXPECT_EQ(Form1->Edit1->get_text(), "typed");
    EXPECT_EQ(Form1->get_title(), "Form1");
  }
}

struct Failure {
  const char* name;
  std::function<void()> arm;  // makes the component's next operation fail
  const char* shown;          // what the error box says of it
};

const Failure kFailures[] = {
    {"status",
     [] {
       Fake().answer = {browser::E_FAIL, "There is no page to go to"};
     },
     "There is no page to go to."},
    {"status_with_its_own_stop",
     [] {
       Fake().answer = {browser::E_FAIL, "Reload failed!"};
     },
     "Reload failed!"},
    {"std", [] { Fake().raise = [] { throw std::runtime_error("engine broke"); }; },
     "engine broke."},
    // A toolkit error is no std::exception, yet its message is what shows.
    {"glib",
     [] {
       Fake().raise = [] {
         throw Glib::FileError(Glib::FileError::NO_SUCH_ENTITY, "No such file: page.css");
       };
     },
     "No such file: page.css."},
    {"silent",
     [] {
       Fake().answer = {browser::E_ABORT_SILENT, ""};
     },
     nullptr},
    {"foreign", [] { Fake().raise = [] { throw 42; }; }, ""},
};

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.name;
}

std::string RowName(const testing::TestParamInfo<Failure>& row) {
  return row.param.name;
}

class BackFailure : public Window, public testing::WithParamInterface<Failure> {};

TEST_P(BackFailure, IsHiddenWithoutATrace) {
  GetParam().arm();
  EXPECT_TRUE(Answering([] { Form1->Button1->clicked(); }).empty());
  // The next click still reaches the component.
  Fake().Reset();
  Form1->Button1->clicked();
  EXPECT_EQ(Fake().calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Window, BackFailure, testing::ValuesIn(kFailures), RowName);

class ForwardAndRefreshFailure : public Window, public testing::WithParamInterface<Failure> {};

TEST_P(ForwardAndRefreshFailure, ShowsOneBoxAndTheWindowGoesOn) {
  for (Gtk::Button* button : {Form1->Button2, Form1->Button3}) {
    SCOPED_TRACE(button->get_label().raw());  // UTF-8 whatever the locale
    Fake().Reset();
    Type("kept");
    GetParam().arm();
    auto boxes = Answering([&] { button->clicked(); });
    if (!GetParam().shown) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, "bongeszo");
      EXPECT_EQ(boxes[0].text, GetParam().shown);
    }
    EXPECT_EQ(Form1->Edit1->get_text(), "kept");
    Fake().Reset();
    button->clicked();
    EXPECT_EQ(Fake().calls.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Window, ForwardAndRefreshFailure, testing::ValuesIn(kFailures), RowName);

// A form whose description does not fit its class is refused, with the name.
class TProbeForm : public framework::TForm {
 public:
  Gtk::Button* Button1 = nullptr;
  void Button1Click(TObject*) {}
  TProbeForm(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder)
      : TForm(cobject, builder) {
    Field(Button1, "Button1");
    Bind<TProbeForm>({{"Button1Click", &TProbeForm::Button1Click}});
  }
};

std::string Refusal(const std::string& button) {
  const std::string ui = R"(<interface><object class="GtkWindow" id="Probe"><child>)" + button +
                         "</child></object></interface>";
  auto builder = Gtk::Builder::create_from_string(ui);
  TProbeForm* form = nullptr;
  try {
    builder->get_widget_derived("Probe", form);
  } catch (const framework::EResNotFound& e) {
    return e.Message();
  }
  delete form;
  return "";
}

// The page the pane now shows comes up on the status line once the load has
// settled; a notice in the meantime says more, and is what stays.
TEST_F(Window, StatusLineShowsTheCommittedPageUnlessANoticeFollows) {
  const std::string page = "\u2068http://127.0.0.1/a\u2069 \u2014 not secure";
  const std::string notice = "The page was not allowed to use your location";
  browser::StatusLine line;
  line.Committed({"http://127.0.0.1/a", browser::Security::Insecure});
  EXPECT_TRUE(WaitFor([&] { return line.get_text() == page && line.get_visible(); }));

  line.Committed({"http://127.0.0.1/b", browser::Security::Insecure});
  line.Notice(notice);
  const auto settled =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * browser::kOverlaySettleMs);
  WaitFor([&] { return std::chrono::steady_clock::now() > settled; });
  EXPECT_EQ(line.get_text(), notice);
}

// Each kind of page says how it came; the component's own pages, shown in
// place of one that failed, are its own and not the site's.
TEST_F(Window, StatusLineSaysHowEachPageCameAndShowsLinksInShort) {
  using browser::Security;
  const std::pair<Security, const char*> table[] = {
      {Security::Insecure, "\u2068http://127.0.0.1/a\u2069 \u2014 not secure"},
      {Security::Verified, "\u2068http://127.0.0.1/a\u2069 \u2014 verified connection"},
      {Security::Own, "\u2068http://127.0.0.1/a\u2069 \u2014 this browser's own page"},
      {Security::None, "\u2068http://127.0.0.1/a\u2069"},
  };
  browser::StatusLine line;
  for (const auto& row : table) {
    const char* expected = row.second;
    line.Committed({"http://127.0.0.1/a", row.first});
    EXPECT_TRUE(WaitFor([&] { return line.get_text() == expected; })) << line.get_text();
  }
  // A page's direction mark cannot turn the line around, nor a megabyte
  // link cost more than a person reads of it.
  line.Hover("http://127.0.0.1/\u202Eexe.txt");
  EXPECT_EQ(line.get_text(), "\u2068http://127.0.0.1/\uFFFDexe.txt\u2069");
  line.Hover("http://127.0.0.1/" + std::string(1 << 20, 'x'));
  EXPECT_EQ(g_utf8_strlen(line.get_text().c_str(), -1), browser::kReadableChars + 2);
  // The pointer left the link: the page's line is back.
  line.Hover("");
  EXPECT_EQ(line.get_text(), "\u2068http://127.0.0.1/a\u2069");
}

// Lets the loop run for a while, as the person waits.
void Spend(unsigned ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The first widget under `top` with the style class, or null.
Gtk::Widget* WithClass(Gtk::Widget& top, const char* style) {
  if (top.get_style_context()->has_class(style)) return &top;
  auto* container = dynamic_cast<Gtk::Container*>(&top);
  if (!container) return nullptr;
  for (Gtk::Widget* child : container->get_children())
    if (Gtk::Widget* found = WithClass(*child, style)) return found;
  return nullptr;
}

// The download rows a person sees, each by its text.
std::vector<std::string> ShownRows() {
  std::vector<std::string> rows;
  auto* strip = dynamic_cast<Gtk::Container*>(WithClass(*Form1->WebBrowser1, "pane-downloads"));
  if (!strip || !strip->get_visible()) return rows;
  for (Gtk::Widget* row : strip->get_children()) {
    if (!row->get_visible()) continue;
    for (Gtk::Widget* part :
         dynamic_cast<Gtk::Container&>(*dynamic_cast<Gtk::Bin&>(*row).get_child()).get_children())
      if (auto* label = dynamic_cast<Gtk::Label*>(part)) rows.push_back(label->get_text());
  }
  return rows;
}

void Download(std::uint64_t id, browser::DownloadState::Phase phase) {
  browser::DownloadState state;
  state.id = id;
  state.phase = phase;
  state.file = "/tmp/file" + std::to_string(id);
  state.progress = 0.5;
  state.failure = browser::DownloadState::Failure::DiskFull;
  Fake().last->signal_download.emit(state);
  Application->ProcessMessages();
}

// The pointer comes onto a row (true) or leaves it, as the X server says.
void Point(std::size_t row, bool on) {
  auto* strip = dynamic_cast<Gtk::Container*>(WithClass(*Form1->WebBrowser1, "pane-downloads"));
  Gtk::Widget* frame = strip->get_children().at(row);
  GdkEvent* event = gdk_event_new(on ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
  event->crossing.window = GDK_WINDOW(g_object_ref(frame->get_window()->gobj()));
  event->crossing.detail = GDK_NOTIFY_ANCESTOR;
  event->crossing.mode = GDK_CROSSING_NORMAL;
  gtk_widget_event(frame->gobj(), event);
  gdk_event_free(event);
  Application->ProcessMessages();
}

TEST_F(Window, FinishedDownloadRowsGiveWayUnlessPointedAtAndThreeAtMostStand) {
  using Phase = browser::DownloadState::Phase;
  const std::string running = "Saving \u2068file1\u2069 \u2014 50 %";
  // Each way a download ends gives way by itself; a running row stays.
  Download(1, Phase::Receiving);
  std::uint64_t id = 2;
  for (Phase end : {Phase::Saved, Phase::Cancelled, Phase::Failed}) {
    SCOPED_TRACE(static_cast<int>(end));
    Download(id, Phase::Receiving);
    Download(id++, end);
    EXPECT_EQ(ShownRows().size(), 2u);
    Spend(browser::kFinishedRowMs + 500);
    EXPECT_EQ(ShownRows(), std::vector<std::string>{running});
  }

  // The pointer on a finished row keeps it; once it leaves, the row's time begins again.
  Download(1, Phase::Saved);
  Point(0, true);
  Spend(browser::kFinishedRowMs + 500);
  EXPECT_EQ(ShownRows().size(), 1u);
  Point(0, false);
  Spend(browser::kFinishedRowMs / 2);
  EXPECT_EQ(ShownRows().size(), 1u);
  Spend(browser::kFinishedRowMs / 2 + 500);
  EXPECT_EQ(ShownRows(), std::vector<std::string>{});

  // Four at once: three stand, a finished one makes room, and a fifth running
  // one waits for a place.
  for (std::uint64_t id : {10, 11, 12}) Download(id, Phase::Receiving);
  Download(10, Phase::Saved);
  Download(13, Phase::Receiving);
  EXPECT_EQ(ShownRows().size(), 3u);
  Download(14, Phase::Receiving);
  EXPECT_EQ(ShownRows().size(), 3u);
  for (std::uint64_t id : {11, 12, 13, 14}) Download(id, Phase::Cancelled);
  EXPECT_EQ(ShownRows().size(), 3u);
  Spend(browser::kFinishedRowMs + 500);
  // The one that waited got its place as the others went, and has its own time.
  EXPECT_EQ(ShownRows(), std::vector<std::string>{"Cancelled: \u2068file14\u2069 was not saved"});
  Spend(browser::kFinishedRowMs + 500);
  EXPECT_EQ(ShownRows(), std::vector<std::string>{});
}

// Progress that comes faster than it is drawn is drawn at its latest in the
// end, however the download goes on after it; names and reasons are short.
TEST_F(Window, DownloadStripDrawsTheLatestProgressAndNamesInShort) {
  browser::DownloadState state;
  state.id = 1;
  state.file = "/tmp/a\u202Eexe.txt";
  for (double progress : {0.0, 0.2, 0.5}) {
    state.progress = progress;
    Fake().last->signal_download.emit(state);
  }
  EXPECT_EQ(ShownRows(), std::vector<std::string>{"Saving \u2068a\uFFFDexe.txt\u2069 \u2014 0 %"});
  EXPECT_TRUE(WaitFor([&] {
    return ShownRows() == std::vector<std::string>{"Saving \u2068a\uFFFDexe.txt\u2069 \u2014 50 %"};
  }));

  state.phase = browser::DownloadState::Phase::Failed;
  state.failure = browser::DownloadState::Failure::Other;
  state.detail = std::string(5000, 'r');  // the engine's words
  Fake().last->signal_download.emit(state);
  ASSERT_EQ(ShownRows().size(), 1u);
  EXPECT_EQ(g_utf8_strlen(ShownRows().front().c_str(), -1),
            g_utf8_strlen("\u2068a\uFFFDexe.txt\u2069 was not saved: ", -1) +
                browser::kReadableChars + 2);
}

// What a screen reader says of the pane's page and of its progress line.
TEST_F(Window, PageAndProgressLineHaveAccessibleNames) {
  auto* view = const_cast<GtkWidget*>(static_cast<const Gtk::Widget*>(Fake().last_view)->gobj());
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(view)), "Page");
  Gtk::Widget* progress = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
    if (dynamic_cast<Gtk::ProgressBar*>(&w) && !progress) progress = &w;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children()) find(*child);
  };
  find(*Form1->WebBrowser1);
  ASSERT_NE(progress, nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(progress->gobj())), "Loading");
}

template <class W>
W* FindWidget(Gtk::Widget* widget) {
  if (auto* found = dynamic_cast<W*>(widget)) return found;
  auto* container = dynamic_cast<Gtk::Container*>(widget);
  if (!container) return nullptr;
  W* found = nullptr;
  container->forall([&](Gtk::Widget& child) {
    if (!found) found = FindWidget<W>(&child);
  });
  return found;
}

// The box keeps what was typed; while the person is in it and it holds
// something else, the status line says which page this is.
TEST_F(Window, StatusLineSaysWhichPageThisIsWhileTheBoxHoldsAnotherAddress) {
  auto* line = FindWidget<browser::StatusLine>(Form1->WebBrowser1);
  ASSERT_NE(line, nullptr);
  auto* view = const_cast<Gtk::Widget*>(static_cast<const Gtk::Widget*>(Fake().last_view));
  const std::string page = "http://127.0.0.1:8/b";
  Fake().last->signal_committed.emit({page, browser::Security::Insecure});
  Type("127.0.0.1:8/a");
  const auto shows = [&](const std::string& text) {
    return WaitFor([&] { return line->get_visible() && line->get_text() == text; });
  };
  // The word about the new page comes first; once it has gone, the page's address stays.
  const auto until = [](std::chrono::seconds limit, const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) WaitFor(pred);
    return pred();
  };
  ASSERT_TRUE(until(std::chrono::seconds(3), [&] {
    return line->get_text() == "\u2068" + page + "\u2069 \u2014 not secure";
  }));
  ASSERT_TRUE(until(std::chrono::seconds(8), [&] { return line->get_text() == page; }));
  EXPECT_TRUE(shows(page));
  const struct {
    const char* typed;
    bool in_box;
    bool shown;
  } table[] = {
      {"127.0.0.1:8/b", true, false},  // the page's own address, as typed
      {page.c_str(), true, false},     {"  127.0.0.1:8/c", true, true}, {"", true, true},
      {"127.0.0.1:8/a", false, false},  // the person is on the page
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.typed);
    Type(row.typed);
    if (row.in_box)
      Form1->Edit1->grab_focus();
    else
      view->grab_focus();
    Application->ProcessMessages();
    if (row.shown)
      EXPECT_TRUE(shows(page));
    else
      EXPECT_TRUE(WaitFor([&] { return !line->get_visible(); })) << line->get_text();
  }
  // The pane never writes the box.
  EXPECT_EQ(Form1->Edit1->get_text(), "127.0.0.1:8/a");
}

// The page alone on the window, by F11 or by the page itself: the strip gives
// way and the pane takes the whole client area; leaving brings back the
// layout and the focus as they were.
TEST_F(Window, FullScreenGivesThePaneTheWindowAndLeavingRestoresIt) {
  auto* view = const_cast<Gtk::Widget*>(static_cast<const Gtk::Widget*>(Fake().last_view));
  const auto whole = [] {
    return !Form1->Panel1->get_child_visible() &&
           Form1->WebBrowser1->get_allocated_height() == Form1->get_allocated_height();
  };
  const auto as_stored = [] { return Misplaced(Layout(635, 300)); };
  struct Way {
    const char* name;
    std::function<void()> enter, leave;
  };
  const Way ways[] = {
      {"F11, then F11", [] { Press(GDK_KEY_F11); }, [] { Press(GDK_KEY_F11); }},
      {"F11, then Escape", [] { Press(GDK_KEY_F11); }, [] { Press(GDK_KEY_Escape); }},
      {"the page's own", [] { Fake().last->signal_fullscreen.emit(true); },
       [] { Fake().last->signal_fullscreen.emit(false); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    view->grab_focus();
    way.enter();
    EXPECT_TRUE(WaitFor(whole));
    way.leave();
    // Without a window manager here the window keeps its size: the layout is the stored one.
    EXPECT_TRUE(WaitFor([&] { return as_stored().empty(); })) << as_stored();
    EXPECT_EQ(Form1->get_focus(), view);
  }
  // The address box had the focus: it has it again.
  Form1->Edit1->grab_focus();
  Fake().last->signal_fullscreen.emit(true);
  EXPECT_TRUE(WaitFor(whole));
  Fake().last->signal_fullscreen.emit(false);
  EXPECT_TRUE(WaitFor([&] { return as_stored().empty(); })) << as_stored();
  EXPECT_EQ(Form1->get_focus(), Form1->Edit1);
  // While the page has its own full screen, F11 is the page's.
  Fake().last->signal_fullscreen.emit(true);
  view->grab_focus();
  Press(GDK_KEY_F11);
  EXPECT_TRUE(WaitFor(whole));
  Fake().last->signal_fullscreen.emit(false);
  EXPECT_TRUE(WaitFor([&] { return as_stored().empty(); })) << as_stored();
}

TEST_F(Window, InspectorKeysOpenTheInspector) {
  auto* view = const_cast<Gtk::Widget*>(static_cast<const Gtk::Widget*>(Fake().last_view));
  view->grab_focus();
  Press(GDK_KEY_I, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  Press(GDK_KEY_F12);
  EXPECT_EQ(Fake().calls, (std::vector<Call>{{"Inspect", {}}, {"Inspect", {}}}));
}

TEST_F(Window, DescriptionThatDoesNotFitTheFormIsRefused) {
  const std::pair<const char*, const char*> table[] = {
      {R"(<object class="GtkButton" id="Button1"><signal name="clicked" handler="Button1Click"/>)"
       R"(</object>)",
       ""},
      {R"(<object class="GtkButton" id="Button1"><signal name="clicked" handler="Button9Click"/>)"
       R"(</object>)",
       "The window description binds clicked of Button1 to Button9Click, which the form does not "
       "have"},
      // A handler of another kind than the event's, and an event no handler can take.
      {R"(<object class="GtkButton" id="Button1">)"
       R"(<signal name="key-press-event" handler="Button1Click"/></object>)",
       "The window description binds key-press-event of Button1 to Button1Click, which cannot "
       "handle that event"},
      {R"(<object class="GtkButton" id="Button1">)"
       R"(<signal name="enter-notify-event" handler="Button1Click"/></object>)",
       "The window description binds enter-notify-event of Button1 to Button1Click, which cannot "
       "handle that event"},
      {R"(<object class="GtkButton" id="Button2"/>)",
       "The window description has no control Button1"},
  };
  for (const auto& [button, refusal] : table) EXPECT_EQ(Refusal(button), refusal) << button;
}

// The stored layout on screens of other dpi: every control in proportion,
// within a pixel.
void CheckLayoutAt(int dpi) {
  alarm(20);  // a box that nobody answers must not hold the suite
  Application->Initialize();
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr);
  Application->CreateForm(Form1);
  Application->ShowMainForm();
  const double f = dpi / 96.0;
  const int width = static_cast<int>(std::lround(635 * f));
  const int height = static_cast<int>(std::lround(300 * f));
  WaitFor([&] { return Form1->get_mapped() && Form1->Panel1->get_allocated_width() == width; });
  const std::string wrong = Misplaced(Layout(width, height, f));
  std::fputs(wrong.c_str(), stderr);
  std::exit(wrong.empty() ? 0 : 1);
}

TEST(Startup, LayoutFollowsTheScreensDpi) {
  for (int dpi : {144, 117}) {
    SCOPED_TRACE(dpi);
    EXPECT_EXIT(CheckLayoutAt(dpi), testing::ExitedWithCode(0), "");
  }
}

// An error before the loop runs: the fatal box, exit code 1, and no window.
struct StartupFault {
  const char* name;
  std::function<void()> arm;
  const char* report;  // what standard error shows, as a pattern
};

void StartWith(const StartupFault& fault) {
  alarm(20);
  Application->Initialize();
  fault.arm();
  Answering(
      [] {
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
      },
      [](const Box& box) {
        const bool shown = Form1 && Form1->get_window() && Form1->get_window()->is_visible();
        std::fprintf(stderr, "BOX[%s][%s]%s\n", box.title.c_str(), box.icon.c_str(),
                     shown ? " WINDOW SHOWN" : "");
      });
}

TEST(Startup, ErrorBeforeTheLoopRunsEndsStartUpWithTheFatalReport) {
  const StartupFault table[] = {
      {"component cannot be created", [] { Fake().fail_create = true; },
       "Exception browser::EOleException in module bongeszo at [0-9A-F]{16}\\.\r\n"
       "Class not registered\\.\r\n"},
      {"in a toolkit signal while the form is made",
       [] {
         Fake().in_signal = [](const std::string& signal) {
           if (signal == "parent-set") throw framework::Exception("The pane cannot take it");
         };
       },
       "Exception framework::Exception in module bongeszo at [0-9A-F]{16}\\.\r\n"
       "The pane cannot take it\\.\r\n"},
      {"toolkit error in a signal while the window is shown",
       [] {
         Fake().in_signal = [](const std::string& signal) {
           if (signal == "map")
             throw Glib::FileError(Glib::FileError::NO_SUCH_ENTITY, "No such file: engine.css");
         };
       },
       "Exception Glib::FileError in module bongeszo at 0{16}\\.\r\n"
       "No such file: engine.css\\.\r\n"},
  };
  for (const auto& fault : table) {
    SCOPED_TRACE(fault.name);
    EXPECT_EXIT(
        StartWith(fault), testing::ExitedWithCode(1),
        std::string("^") + fault.report + "BOX\\[Application Error\\]\\[dialog-error@48\\]\n$");
  }
}

// A start with `args` on the command line, as the program makes it: what the
// window holds and what the component was asked once the loop runs, one line
// each, after any box (answered with OK) that came first.
void StartWithAddresses(std::vector<std::string> args, const std::function<void()>& arm) {
  alarm(20);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  framework::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  Application->Initialize();
  arm();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form1);
  Glib::signal_idle().connect_once([] {
    std::fprintf(stderr, "BOX TEXT[%s]\n", Form1->Edit1->get_text().c_str());
    std::fprintf(stderr, "FOCUS[%s]\n", Form1->get_focus() == Form1->Edit1 ? "Edit1" : "other");
    for (const Call& call : Fake().calls) {
      const framework::GChars utf8(
          g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(call.address.data()),
                          static_cast<glong>(call.address.size()), nullptr, nullptr, nullptr));
      std::fprintf(stderr, "CALL %s[%s]\n", call.op.c_str(), utf8.get());
    }
    std::fprintf(stderr, "SHOWN[%s]\n", Form1->get_visible() ? "yes" : "no");
    std::fflush(stderr);
    _exit(0);
  });
  Answering([] { Application->Run(); },
            [](const Box& box) { std::fprintf(stderr, "BOX[%s]\n", box.text.c_str()); });
  std::exit(3);
}

TEST(Startup, CommandLineAddressIsTypedIntoTheBoxAndNavigatedOnceTheWindowShows) {
  const std::string here = framework::GChars(g_get_current_dir()).get();
  const std::string up = framework::GChars(g_path_get_dirname(here.c_str())).get();
  const struct {
    std::vector<std::string> args;
    std::function<void()> arm;
    std::string shown;  // what standard error shows
  } table[] = {
      // No address: nothing is typed, and the focus waits in the box.
      {{"bongeszo"}, [] {}, "BOX TEXT[]\nFOCUS[Edit1]\nSHOWN[yes]\n"},
      // Exactly as given, spaces and all, through the same Navigate as Enter.
      {{"bongeszo", "  http://127.0.0.1:8/a b  "},
       [] {},
       "BOX TEXT[  http://127.0.0.1:8/a b  ]\nFOCUS[Edit1]\n"
       "CALL Navigate[  http://127.0.0.1:8/a b  ]\nSHOWN[yes]\n"},
      {{"bongeszo", "--maximized", "példa.hu/ő"},
       [] {},
       "BOX TEXT[példa.hu/ő]\nFOCUS[Edit1]\nCALL Navigate[példa.hu/ő]\nSHOWN[yes]\n"},
      // After "--", a word that looks like an option is an address.
      {{"bongeszo", "--", "--maximized"},
       [] {},
       "BOX TEXT[--maximized]\nFOCUS[Edit1]\nCALL Navigate[--maximized]\nSHOWN[yes]\n"},
      // A path relative to the working folder, which the box cannot know.
      {{"bongeszo", "./page.html"},
       [] {},
       "BOX TEXT[" + here + "/page.html]\nFOCUS[Edit1]\nCALL Navigate[" + here +
           "/page.html]\nSHOWN[yes]\n"},
      {{"bongeszo", "../up/page.html"},
       [] {},
       "BOX TEXT[" + up + "/up/page.html]\nFOCUS[Edit1]\nCALL Navigate[" + up +
           "/up/page.html]\nSHOWN[yes]\n"},
      // An address the component cannot read: the standard box, and the window goes on.
      {{"bongeszo", "http://[::1"},
       [] {
         Fake().answer = {browser::E_INVALIDARG, "The address cannot be read"};
       },
       "BOX[The address cannot be read.]\nBOX TEXT[http://[::1]\nFOCUS[Edit1]\n"
       "CALL Navigate[http://[::1]\nSHOWN[yes]\n"},
      // No valid text: shown as GLib shows such a name, not navigated, and a box says why.
      {{"bongeszo", "a\xff\xfe.html"},
       [] {},
       "BOX[The address “a\uFFFD\uFFFD.html” is not valid text, so it is not opened.]\n"
       "BOX TEXT[a\uFFFD\uFFFD.html]\nFOCUS[Edit1]\nSHOWN[yes]\n"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.args.back());
    std::string pattern;
    for (char c : "^" + row.shown) {
      if (std::string_view("[]().?*+|\\^$").find(c) != std::string_view::npos && c != '^')
        pattern += '\\';
      pattern += c;
    }
    EXPECT_EXIT(StartWithAddresses(row.args, row.arm), testing::ExitedWithCode(0), pattern + "$");
  }
}

// What the command line prints, with standard output on standard error.
void RunWith(std::vector<std::string> args) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  g_unsetenv("DISPLAY");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  framework::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  Application->Initialize();
  std::exit(2);
}

TEST(Startup, HelpAndVersionSayWhatTheProgramIsAndNeedNoDisplay) {
  EXPECT_EXIT(RunWith({"bongeszo", "--version"}), testing::ExitedWithCode(0),
              "^bongeszo [0-9.]+\nCopyright \\(C\\) [0-9]+ The bongeszo developers\n"
              "License MIT: .*\n.*NO WARRANTY.*\n$");
  EXPECT_EXIT(RunWith({"bongeszo", "--help"}), testing::ExitedWithCode(0),
              "^bongeszo: a small, fast web browser\\.\n\nUsage:\n  bongeszo \\[OPTION…\\] "
              "\\[ADDRESS…\\]\n\nOpens the first ADDRESS .*--maximized.*--minimized.*\n\n$");
  // A mistyped option: the usage on standard error, exit code 2, and no window.
  EXPECT_EXIT(RunWith({"bongeszo", "--maximised", "http://127.0.0.1/"}), testing::ExitedWithCode(2),
              "^bongeszo: Unknown option --maximised\nUsage: bongeszo \\[OPTION…\\] "
              "\\[ADDRESS…\\]\nRun 'bongeszo --help' to see the options\\.\n$");
  EXPECT_EXIT(RunWith({"bongeszo"}), testing::ExitedWithCode(1), "cannot open display");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  framework::SetCommandLine(argc, argv);
  return RUN_ALL_TESTS();
}
