// What the window tests share: the one form of the suite, made once with
// the recording component, and the ways a test drives and reads it.
#pragma once

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "framework/Application.h"
#include "framework/GLibMemory.h"
#include "window/FakeComponent.h"

struct Box {
  std::string title;
  std::string text;
  GtkMessageType type;
  int buttons;
  std::string icon;  // the image drawn beside the text, "" when none
};

// The first image inside `widget` that is shown and drawn from the icon
// theme, as "name@pixels"; "" when there is none.
inline std::string DrawnIcon(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_visible(widget) &&
      gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    const gchar* name = nullptr;
    GtkIconSize size;
    gtk_image_get_icon_name(GTK_IMAGE(widget), &name, &size);
    gint pixels = 0;
    if (name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name) &&
        gtk_icon_size_lookup(size, &pixels, nullptr))
      return std::string(name) + "@" + std::to_string(pixels);
  }
  if (!GTK_IS_CONTAINER(widget)) return "";
  std::string found;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && found.empty(); c = c->next) found = DrawnIcon(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

inline Box Read(GtkMessageDialog* dialog) {
  gchar* text = nullptr;
  GtkMessageType type;
  g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
  const framework::GChars owned(text);
  // The button row as a person sees it; no newer call returns it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GList* buttons =
      gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const int count = static_cast<int>(g_list_length(buttons));
  g_list_free(buttons);
  return {gtk_window_get_title(GTK_WINDOW(dialog)), owned ? owned.get() : "", type, count,
          DrawnIcon(GTK_WIDGET(dialog))};
}

// Runs `act` and answers every message box it opens with OK, as a person
// would, a moment after it shows. `shown` hears of each box as it appears,
// while that box still waits for its answer.
inline std::vector<Box> Answering(const std::function<void()>& act,
                                  const std::function<void(const Box&)>& shown = {}) {
  std::vector<Box> seen;
  auto watch = Glib::signal_timeout().connect(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            continue;
          if (g_object_get_data(G_OBJECT(w->data), "seen")) {
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
            continue;
          }
          g_object_set_data(G_OBJECT(w->data), "seen", w->data);
          seen.push_back(Read(GTK_MESSAGE_DIALOG(w->data)));
          if (shown) shown(seen.back());
        }
        g_list_free(windows);
        return true;
      },
      10);
  act();
  framework::Application->ProcessMessages();
  watch.disconnect();
  return seen;
}

// A key press delivered to the window (the form unless told) as the X
// server would: it goes to the focused control.
inline void Press(guint keyval, guint state = 0, GtkWidget* to = nullptr) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  GdkWindow* window = to ? gtk_widget_get_window(to) : Form1->get_window()->gobj();
  event->key.window = GDK_WINDOW(g_object_ref(window));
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
  framework::Application->ProcessMessages();
}

template <class Pred>
inline bool WaitFor(Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i) {
    framework::Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

inline std::u16string U16(const char* utf8) {
  const std::unique_ptr<gunichar2, framework::GFree> wide(
      g_utf8_to_utf16(utf8, -1, nullptr, nullptr, nullptr));
  return reinterpret_cast<const char16_t*>(wide.get());
}

// Resizes the window and waits until its client area has that size.
inline bool Resize(int width, int height) {
  Form1->resize(width, height);
  return WaitFor([&] {
    return Form1->get_allocated_width() == width && Form1->get_allocated_height() == height;
  });
}

// Every test starts on the same form: the stored size, an empty address box
// with the focus, and a component that answers success.
class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Form1) return;
    framework::Application->Initialize();
    framework::Application->MainFormOnTaskBar = true;
    framework::Application->CreateForm(Form1);
    framework::Application->ShowMainForm();
    ASSERT_TRUE(WaitFor([] { return Form1->get_mapped() && Form1->get_allocated_width() == 635; }));
    // No window manager gives it the focus here, so take it as a click would.
    Form1->get_window()->focus(GDK_CURRENT_TIME);
    WaitFor([] { return Form1->is_active(); });
  }
  void SetUp() override {
    Fake().Reset();
    ASSERT_TRUE(Resize(635, 300));
    Form1->Edit1->set_text("");
    Form1->Edit1->grab_focus();
  }
  void Type(const char* text) {
    Form1->Edit1->set_text(text);
    Form1->Edit1->set_position(-1);
  }
};
