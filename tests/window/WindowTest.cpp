// The browser window under a real X server, with a recording component.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Unit1.h"
#include "browser/OleErrors.h"
#include "framework/Application.h"
#include "window/FakeComponent.h"

using framework::Application;

namespace {

struct Box {
  std::string title;
  std::string text;
  GtkMessageType type;
  int buttons;
};

// Runs `act` and answers every message box it opens with OK, as a person would.
std::vector<Box> Answering(const std::function<void()>& act) {
  std::vector<Box> seen;
  auto watch = Glib::signal_timeout().connect(
      [&seen] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            continue;
          gchar* text = nullptr;
          GtkMessageType type;
          g_object_get(w->data, "text", &text, "message-type", &type, nullptr);
          // The button row as a person sees it; no newer call returns it.
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          GList* buttons = gtk_container_get_children(
              GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(w->data))));
          G_GNUC_END_IGNORE_DEPRECATIONS
          seen.push_back({gtk_window_get_title(GTK_WINDOW(w->data)), text, type,
                          static_cast<int>(g_list_length(buttons))});
          g_list_free(buttons);
          g_free(text);
          gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        return true;
      },
      10);
  act();
  Application->ProcessMessages();
  watch.disconnect();
  return seen;
}

// A key press delivered to the window as the X server would: it goes to the
// focused control.
void Press(guint keyval, guint state = 0) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(Form1->get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  Application->ProcessMessages();
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::u16string U16(const char* utf8) {
  gunichar2* wide = g_utf8_to_utf16(utf8, -1, nullptr, nullptr, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(wide));
  g_free(wide);
  return text;
}

class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->ShowMainForm();
    ASSERT_TRUE(WaitFor([] { return Form1->get_mapped() && Form1->get_allocated_width() == 635; }));
    // No window manager gives it the focus here, so take it as a click would.
    Form1->get_window()->focus(GDK_CURRENT_TIME);
    WaitFor([] { return Form1->is_active(); });
  }
  void SetUp() override {
    Fake().calls.clear();
    Fake().answer = {};
    Fake().raise = nullptr;
    Form1->Edit1->set_text("");
    Form1->Edit1->grab_focus();
  }
  void Type(const char* text) {
    Form1->Edit1->set_text(text);
    Form1->Edit1->set_position(-1);
  }
};

struct Geometry {
  const char* name;
  Gtk::Widget* TForm1::*field;
  int left, top, width, height;
};

void ExpectGeometry(const std::vector<Geometry>& table) {
  for (const auto& g : table) {
    Gtk::Widget* w = Form1->*g.field;
    int x = -1, y = -1;
    Gtk::Widget& parent = w->get_parent() == Form1->Panel1
                              ? static_cast<Gtk::Widget&>(*Form1->Panel1)
                              : static_cast<Gtk::Widget&>(*Form1);
    w->translate_coordinates(parent, 0, 0, x, y);
    EXPECT_EQ(x, g.left) << g.name;
    EXPECT_EQ(y, g.top) << g.name;
    EXPECT_EQ(w->get_allocated_width(), g.width) << g.name;
    EXPECT_EQ(w->get_allocated_height(), g.height) << g.name;
  }
}

// Pointers to the controls as widgets, for the geometry tables.
template <class W>
Gtk::Widget* TForm1::*AsWidget(W* TForm1::*field) {
  return reinterpret_cast<Gtk::Widget * TForm1::*>(field);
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

  for (int width : {635, 735}) {
    SCOPED_TRACE(width);
    Form1->resize(width, 300);
    ASSERT_TRUE(WaitFor([&] { return Form1->Panel1->get_allocated_width() == width; }));
    const int d = width - 635;
    ExpectGeometry({
        {"Panel1", AsWidget(&TForm1::Panel1), 0, 0, width, 41},
        {"Button1", AsWidget(&TForm1::Button1), 8, 8, 75, 25},
        {"Button2", AsWidget(&TForm1::Button2), 88, 8, 75, 25},
        {"Button3", AsWidget(&TForm1::Button3), 168, 8, 75, 25},
        {"Edit1", AsWidget(&TForm1::Edit1), 248, 8, 337 + d, 25},
        {"Button4", AsWidget(&TForm1::Button4), 592 + d, 8, 35, 25},
        {"WebBrowser1", AsWidget(&TForm1::WebBrowser1), 0, 41, width, 259},
    });
  }
  Form1->resize(635, 300);
  ASSERT_TRUE(WaitFor([] { return Form1->Panel1->get_allocated_width() == 635; }));
}

TEST_F(Window, TabOrderRunsThroughTheStripThenThePane) {
  Form1->Button1->grab_focus();
  std::vector<const void*> order{Form1->get_focus()};
  for (int i = 0; i < 5; ++i) {
    Press(GDK_KEY_Tab);
    order.push_back(Form1->get_focus());
  }
  const std::vector<const void*> expected{Form1->Button1, Form1->Button2, Form1->Button3,
                                          Form1->Edit1,   Form1->Button4, Fake().last_view};
  EXPECT_EQ(order, expected);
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

TEST_F(Window, FailedNavigationShowsOneBoxAndTheWindowGoesOn) {
  Type("nowhere");
  Fake().answer = {0x800C0005, "Die Seite ist kaputt.  \r\n"};
  auto boxes = Answering([] { Press(GDK_KEY_Return); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "bongeszo");
  EXPECT_EQ(boxes[0].text, "Die Seite ist kaputt.");
  EXPECT_EQ(boxes[0].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(boxes[0].buttons, 1);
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

TEST_F(Window, BackHidesEveryFailureForwardAndRefreshReportThem) {
  const std::vector<std::pair<const char*, std::function<void()>>> failures{
      {"status",
       [] {
         Fake().answer = {browser::E_FAIL, "There is no page to go back to"};
       }},
      {"silent",
       [] {
         Fake().answer = {browser::E_ABORT_SILENT, ""};
       }},
      {"foreign", [] { Fake().raise = [] { throw 42; }; }},
      {"std", [] { Fake().raise = [] { throw std::runtime_error("engine broke"); }; }},
  };
  for (const auto& [name, fail] : failures) {
    SCOPED_TRACE(name);
    SetUp();
    fail();
    EXPECT_TRUE(Answering([] { Form1->Button1->clicked(); }).empty());
  }
  const struct {
    Gtk::Button* TForm1::*button;
    const char* description;
    const char* shown;
  } reported[] = {
      {&TForm1::Button2, "There is no page to go forward to", "There is no page to go forward to."},
      {&TForm1::Button3, "Reload failed!", "Reload failed!"}};
  for (const auto& row : reported) {
    SCOPED_TRACE(row.shown);
    SetUp();
    Type("kept");
    Fake().answer = {browser::E_FAIL, row.description};
    auto boxes = Answering([&] { (Form1->*row.button)->clicked(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "bongeszo");
    EXPECT_EQ(boxes[0].text, row.shown);
    EXPECT_EQ(Form1->Edit1->get_text(), "kept");
  }
  // A click after the box still works.
  SetUp();
  Form1->Button2->clicked();
  EXPECT_EQ(Fake().calls.size(), 1u);
}

// An error that ends start-up: the fatal box, exit code 1, and no window.
void StartWithBrokenComponent() {
  alarm(20);
  Application->Initialize();
  Fake().fail_create = true;
  Glib::signal_timeout().connect(
      [] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            std::fprintf(stderr, "BOX[%s]\n", gtk_window_get_title(GTK_WINDOW(w->data)));
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
          } else if (GTK_IS_WINDOW(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            std::fprintf(stderr, "WINDOW SHOWN\n");
          }
        }
        g_list_free(windows);
        return true;
      },
      10);
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form1);
  Application->Run();
}

TEST(Startup, BrokenComponentEndsStartUpWithTheFatalReport) {
  EXPECT_EXIT(StartWithBrokenComponent(), testing::ExitedWithCode(1),
              "^Exception browser::EOleException in module bongeszo at [0-9A-F]{16}\\.\r\n"
              "Class not registered\\.\r\nBOX\\[Application Error\\]\n$");
}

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

std::string Refusal(const char* button) {
  const std::string ui = std::string(R"(<interface><object class="GtkWindow" id="Probe"><child>)") +
                         button + "</child></object></interface>";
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

TEST_F(Window, DescriptionThatDoesNotFitTheFormIsRefused) {
  EXPECT_EQ(Refusal(R"(<object class="GtkButton" id="Button1">)"
                    R"(<signal name="clicked" handler="Button1Click"/></object>)"),
            "");
  EXPECT_EQ(Refusal(R"(<object class="GtkButton" id="Button1">)"
                    R"(<signal name="clicked" handler="Button9Click"/></object>)"),
            "The window description binds clicked of Button1 to Button9Click, which the form "
            "does not have");
  EXPECT_EQ(Refusal(R"(<object class="GtkButton" id="Button2"/>)"),
            "The window description has no control Button1");
}

// A screen of 144 dpi gets the stored layout in proportion, 1.5 times.
void CheckLayoutAt144Dpi() {
  alarm(20);  // a box that nobody answers must not hold the suite
  Application->Initialize();
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 144 * 1024, nullptr);
  Application->CreateForm(Form1);
  Application->ShowMainForm();
  WaitFor([] { return Form1->get_mapped() && Form1->Edit1->get_allocated_width() > 1; });
  int x = -1, y = -1;
  Form1->Button4->translate_coordinates(*Form1->Panel1, 0, 0, x, y);
  const bool scaled = Form1->Panel1->get_allocated_width() == 953 &&  // 635 * 1.5, rounded
                      Form1->Panel1->get_allocated_height() == 62 &&
                      Form1->Button1->get_allocated_width() == 113 && x == 953 - 12 - 53;
  std::fprintf(stderr, "panel %dx%d button1 %d ok-left %d\n", Form1->Panel1->get_allocated_width(),
               Form1->Panel1->get_allocated_height(), Form1->Button1->get_allocated_width(), x);
  std::exit(scaled ? 0 : 1);
}

TEST(Startup, LayoutFollowsTheScreensDpi) {
  EXPECT_EXIT(CheckLayoutAt144Dpi(), testing::ExitedWithCode(0), "");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  framework::SetCommandLine(argc, argv);
  return RUN_ALL_TESTS();
}
