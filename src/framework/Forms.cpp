#include "framework/Forms.h"

#include <cmath>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace framework {

namespace {

constexpr const char* kResourceRoot = "/hu/bongeszo/Bongeszo/";
constexpr double kStoredDpi = 96.0;

// The description is stored for 96 dpi; another screen gets it in proportion.
// Fonts follow by themselves, being given in points.
void ScaleForScreen(Gtk::Window& window, const Glib::RefPtr<Gtk::Builder>& builder) {
  const double dpi = window.get_screen()->get_resolution();
  if (dpi <= 0 || std::abs(dpi - kStoredDpi) < 1) return;
  const double f = dpi / kStoredDpi;
  auto scale = [f](int v) { return v > 0 ? static_cast<int>(std::lround(v * f)) : v; };
  // Through the C objects: a C++ wrapper made here would stand in the way of
  // the form's own widget classes.
  GSList* objects = gtk_builder_get_objects(builder->gobj());
  for (GSList* o = objects; o; o = o->next) {
    if (!GTK_IS_WIDGET(o->data)) continue;
    GtkWidget* widget = GTK_WIDGET(o->data);
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget, &w, &h);
    gtk_widget_set_size_request(widget, scale(w), scale(h));
    gtk_widget_set_margin_start(widget, scale(gtk_widget_get_margin_start(widget)));
    gtk_widget_set_margin_end(widget, scale(gtk_widget_get_margin_end(widget)));
    gtk_widget_set_margin_top(widget, scale(gtk_widget_get_margin_top(widget)));
    gtk_widget_set_margin_bottom(widget, scale(gtk_widget_get_margin_bottom(widget)));
  }
  g_slist_free(objects);
  int w = 0, h = 0;
  window.get_default_size(w, h);
  window.set_default_size(scale(w), scale(h));
}

}  // namespace

char16_t KeyChar(const GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Ctrl+Enter types a line feed, as it does in an edit box elsewhere.
      return (event->state & GDK_CONTROL_MASK) ? u'\n' : u'\r';
    case GDK_KEY_BackSpace:
      return u'\b';
    case GDK_KEY_Escape:
      return 27;
    default:
      break;
  }
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
  const guint32 code = gdk_keyval_to_unicode(event->keyval);
  return code <= 0xFFFF ? static_cast<char16_t>(code) : 0;
}

Glib::RefPtr<Gtk::Builder> ReadDescription(const char* resource) {
  const std::string path = std::string(kResourceRoot) + resource;
  auto builder = Gtk::Builder::create();
  builder->set_translation_domain(GETTEXT_PACKAGE);
  try {
    builder->add_from_resource(path);
  } catch (const Glib::Error& e) {
    throw EResNotFound("The window description " + std::string(resource) +
                       " cannot be read: " + e.what());
  }
  // The form's font and compact control metrics travel with its description.
  if (g_resources_get_info((path + ".css").c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                           nullptr)) {
    auto css = Gtk::CssProvider::create();
    css->load_from_resource(path + ".css");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  return builder;
}

TForm::TForm(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder)
    : Gtk::Window(cobject), builder_(builder) {
  ScaleForScreen(*this, builder);
  // A form opens where it is stored: the top-left corner of the screen.
  move(0, 0);
}

bool TForm::Find(const char* name) {
  return gtk_builder_get_object(builder_->gobj(), name) != nullptr;
}

void TForm::Connect(const std::vector<Binding>& bindings) {
  struct Context {
    const std::vector<Binding>* bindings;
    std::string error;
  } context{&bindings, {}};
  // A C callback: it must not throw, so it only notes what it cannot bind.
  auto connect = [](GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler,
                    GObject*, GConnectFlags, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    if (!ctx->error.empty()) return;
    const Binding* binding = nullptr;
    for (const auto& b : *ctx->bindings)
      if (b.name == handler) binding = &b;
    auto* widget = GTK_IS_WIDGET(object) ? Glib::wrap(GTK_WIDGET(object)) : nullptr;
    const std::string where =
        std::string(signal) + " of " +
        (GTK_IS_BUILDABLE(object) ? gtk_buildable_get_name(GTK_BUILDABLE(object)) : "?");
    if (!binding) {
      ctx->error = "The window description binds " + where + " to " + handler +
                   ", which the form does not have";
    } else if (std::string_view(signal) == "clicked" && binding->notify &&
               dynamic_cast<Gtk::Button*>(widget)) {
      static_cast<Gtk::Button*>(widget)->signal_clicked().connect(
          [f = binding->notify, widget] { f(widget); });
    } else if (std::string_view(signal) == "key-press-event" && binding->key_press && widget) {
      widget->signal_key_press_event().connect(
          [f = binding->key_press, widget](GdkEventKey* event) {
            char16_t key = KeyChar(event);
            if (!key) return false;
            f(widget, key);
            // A handler that clears the character keeps it from the control.
            return key == 0;
          },
          false);
    } else {
      ctx->error = "The window description binds " + where + " to " + handler +
                   ", which cannot handle that event";
    }
  };
  gtk_builder_connect_signals_full(builder_->gobj(), connect, &context);
  if (!context.error.empty()) throw EResNotFound(context.error);
}

}  // namespace framework
