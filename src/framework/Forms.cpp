#include "framework/Forms.h"

#include "framework/Application.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/targetlist.h>

namespace framework {

namespace {

constexpr const char* kResourceRoot = "/hu/bongeszo/Bongeszo/";
constexpr double kStoredDpi = 96.0;

// ---------------------------------------------------------------------------
// TPanel: a container that places each control by its stored left, top, width
// and height, measured against the panel's stored size, and moves or stretches
// it with the panel's edges it is anchored to. It asks for no size of its own,
// so a window of panels can be made as small as the window manager allows.

enum Anchor : guint { kLeft = 1 << 0, kTop = 1 << 1, kRight = 1 << 2, kBottom = 1 << 3 };

GType AnchorsType() {
  static const GType type = [] {
    static const GFlagsValue values[] = {{kLeft, "T_ANCHOR_LEFT", "left"},
                                         {kTop, "T_ANCHOR_TOP", "top"},
                                         {kRight, "T_ANCHOR_RIGHT", "right"},
                                         {kBottom, "T_ANCHOR_BOTTOM", "bottom"},
                                         {0, nullptr, nullptr}};
    return g_flags_register_static("TAnchors", values);
  }();
  return type;
}

struct Placed {
  GtkWidget* widget;
  int left, top, width, height;
  guint anchors;
};

struct TPanel {
  GtkContainer parent;
  std::vector<Placed>* controls;  // in the description's order, which is the tab order
  int design_width, design_height;
  GtkWidget* filler;  // the control that has the whole panel for now, if any
};

struct TPanelClass {
  GtkContainerClass parent_class;
};

G_DEFINE_TYPE(TPanel, t_panel, GTK_TYPE_CONTAINER)

enum { kDesignWidth = 1, kDesignHeight };
enum { kChildLeft = 1, kChildTop, kChildWidth, kChildHeight, kChildAnchors };

TPanel* AsPanel(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, t_panel_get_type(), TPanel);
}

Placed* PlacedOf(TPanel* panel, GtkWidget* widget) {
  for (Placed& control : *panel->controls)
    if (control.widget == widget) return &control;
  return nullptr;
}

void Relayout(TPanel* panel) {
  if (gtk_widget_get_visible(GTK_WIDGET(panel))) gtk_widget_queue_resize(GTK_WIDGET(panel));
}

// One axis of a control's place: stored at `start` with `size` in a panel of
// `stored` length, in a panel now `length` long. Anchored at both ends it
// stretches; at the far end only, it moves with that end; otherwise it stays.
std::pair<int, int> Axis(int start, int size, bool near, bool far, int stored, int length) {
  const int far_gap = stored - start - size;
  if (near && far) return {start, std::max(0, length - start - far_gap)};
  if (far) return {length - far_gap - size, size};
  return {start, size};
}

// The panel's functions are called from C: nothing may leave them but an end
// of the process (memory running out), as GLib itself has it.
std::vector<Placed>* NewControls() noexcept {
  return new std::vector<Placed>;
}

void t_panel_init(TPanel* panel) {
  gtk_widget_set_has_window(GTK_WIDGET(panel), FALSE);
  panel->controls = NewControls();
}

void Finalize(GObject* object) noexcept {
  delete AsPanel(object)->controls;
  G_OBJECT_CLASS(t_panel_parent_class)->finalize(object);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) noexcept {
  TPanel* panel = AsPanel(object);
  switch (id) {
    case kDesignWidth:
      panel->design_width = g_value_get_int(value);
      break;
    case kDesignHeight:
      panel->design_height = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      return;
  }
  Relayout(panel);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) noexcept {
  TPanel* panel = AsPanel(object);
  switch (id) {
    case kDesignWidth:
      g_value_set_int(value, panel->design_width);
      break;
    case kDesignHeight:
      g_value_set_int(value, panel->design_height);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void SetChildProperty(GtkContainer* container, GtkWidget* child, guint id, const GValue* value,
                      GParamSpec* pspec) noexcept {
  Placed* control = PlacedOf(AsPanel(container), child);
  if (!control) return;
  switch (id) {
    case kChildLeft:
      control->left = g_value_get_int(value);
      break;
    case kChildTop:
      control->top = g_value_get_int(value);
      break;
    case kChildWidth:
      control->width = g_value_get_int(value);
      break;
    case kChildHeight:
      control->height = g_value_get_int(value);
      break;
    case kChildAnchors:
      control->anchors = g_value_get_flags(value);
      break;
    default:
      GTK_CONTAINER_WARN_INVALID_CHILD_PROPERTY_ID(container, id, pspec);
      return;
  }
  Relayout(AsPanel(container));
}

void GetChildProperty(GtkContainer* container, GtkWidget* child, guint id, GValue* value,
                      GParamSpec* pspec) noexcept {
  const Placed* control = PlacedOf(AsPanel(container), child);
  if (!control) return;
  switch (id) {
    case kChildLeft:
      g_value_set_int(value, control->left);
      break;
    case kChildTop:
      g_value_set_int(value, control->top);
      break;
    case kChildWidth:
      g_value_set_int(value, control->width);
      break;
    case kChildHeight:
      g_value_set_int(value, control->height);
      break;
    case kChildAnchors:
      g_value_set_flags(value, control->anchors);
      break;
    default:
      GTK_CONTAINER_WARN_INVALID_CHILD_PROPERTY_ID(container, id, pspec);
  }
}

void Add(GtkContainer* container, GtkWidget* widget) noexcept {
  AsPanel(container)->controls->push_back({widget, 0, 0, 0, 0, kLeft | kTop});
  gtk_widget_set_parent(widget, GTK_WIDGET(container));
}

void Remove(GtkContainer* container, GtkWidget* widget) noexcept {
  auto& controls = *AsPanel(container)->controls;
  auto found = std::find_if(controls.begin(), controls.end(),
                            [widget](const Placed& c) { return c.widget == widget; });
  if (found == controls.end()) return;
  gtk_widget_unparent(widget);
  controls.erase(found);
  if (AsPanel(container)->filler == widget) AsPanel(container)->filler = nullptr;
  Relayout(AsPanel(container));
}

void Forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) noexcept {
  // The callback may remove the control it is given (when it destroys it).
  auto& controls = *AsPanel(container)->controls;
  for (std::size_t i = 0; i < controls.size();) {
    GtkWidget* widget = controls[i].widget;
    callback(widget, data);
    if (i < controls.size() && controls[i].widget == widget) ++i;
  }
}

GType ChildType(GtkContainer*) noexcept {
  return GTK_TYPE_WIDGET;
}

void PreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) noexcept {
  *minimum = 0;
  *natural = AsPanel(widget)->design_width;
}

void PreferredHeight(GtkWidget* widget, gint* minimum, gint* natural) noexcept {
  *minimum = 0;
  *natural = AsPanel(widget)->design_height;
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) noexcept {
  gtk_widget_set_allocation(widget, allocation);
  TPanel* panel = AsPanel(widget);
  for (const Placed& c : *panel->controls) {
    if (!gtk_widget_get_visible(c.widget)) continue;
    if (panel->filler) {
      gtk_widget_set_child_visible(c.widget, c.widget == panel->filler);
      if (c.widget == panel->filler) gtk_widget_size_allocate(c.widget, allocation);
      continue;
    }
    auto [x, width] = Axis(c.left, c.width, c.anchors & kLeft, c.anchors & kRight,
                           panel->design_width, allocation->width);
    auto [y, height] = Axis(c.top, c.height, c.anchors & kTop, c.anchors & kBottom,
                            panel->design_height, allocation->height);
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(c.widget, &minimum, nullptr);
    // A control squeezed below the least it can be drawn in is not shown
    // until the panel grows again.
    const bool fits = width > 0 && height > 0 && width >= minimum.width && height >= minimum.height;
    if (gtk_widget_get_child_visible(c.widget) != fits)
      gtk_widget_set_child_visible(c.widget, fits);
    GtkAllocation place{allocation->x + x, allocation->y + y, fits ? width : minimum.width,
                        fits ? height : minimum.height};
    gtk_widget_size_allocate(c.widget, &place);
  }
}

gboolean Draw(GtkWidget* widget, cairo_t* cr) noexcept {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  gtk_render_background(style, cr, 0, 0, width, height);
  gtk_render_frame(style, cr, 0, 0, width, height);
  return GTK_WIDGET_CLASS(t_panel_parent_class)->draw(widget, cr);
}

// Tab goes through the controls in their stored order, wherever the anchors
// have moved them; other directions go by position, as elsewhere.
gboolean Focus(GtkWidget* widget, GtkDirectionType direction) noexcept {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
    return GTK_WIDGET_CLASS(t_panel_parent_class)->focus(widget, direction);
  const auto& controls = *AsPanel(widget)->controls;
  const int count = static_cast<int>(controls.size());
  const int step = direction == GTK_DIR_TAB_FORWARD ? 1 : -1;
  int i = step > 0 ? 0 : count - 1;
  if (GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(widget))) {
    if (gtk_widget_child_focus(current, direction)) return TRUE;
    while (i >= 0 && i < count && controls[i].widget != current) i += step;
    i += step;
  }
  for (; i >= 0 && i < count; i += step)
    if (gtk_widget_is_drawable(controls[i].widget) &&
        gtk_widget_child_focus(controls[i].widget, direction))
      return TRUE;
  return FALSE;
}

void t_panel_class_init(TPanelClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->finalize = Finalize;
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, kDesignWidth,
      g_param_spec_int("design-width", "Design width", "The width the anchors are stored against",
                       0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      object, kDesignHeight,
      g_param_spec_int("design-height", "Design height",
                       "The height the anchors are stored against", 0, G_MAXINT, 0, flags));

  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = PreferredWidth;
  widget->get_preferred_height = PreferredHeight;
  widget->size_allocate = SizeAllocate;
  widget->draw = Draw;
  widget->focus = Focus;
  gtk_widget_class_set_css_name(widget, "panel");

  GtkContainerClass* container = GTK_CONTAINER_CLASS(klass);
  container->add = Add;
  container->remove = Remove;
  container->forall = Forall;
  container->child_type = ChildType;
  container->set_child_property = SetChildProperty;
  container->get_child_property = GetChildProperty;
  const struct {
    guint id;
    const char* name;
  } places[] = {
      {kChildLeft, "left"}, {kChildTop, "top"}, {kChildWidth, "width"}, {kChildHeight, "height"}};
  for (const auto& place : places)
    gtk_container_class_install_child_property(
        container, place.id,
        g_param_spec_int(place.name, place.name, "The control's stored place", G_MININT, G_MAXINT,
                         0, flags));
  gtk_container_class_install_child_property(
      container, kChildAnchors,
      g_param_spec_flags("anchors", "Anchors",
                         "The panel's edges the control keeps its distance to", AnchorsType(),
                         kLeft | kTop, flags));
}

// The description is stored for 96 dpi; another screen gets every stored
// place and size in proportion, each rounded on its own, and the distances
// to the anchored edges follow from them. Fonts follow by themselves, being
// given in points.
void ScaleForScreen(Gtk::Window& window, const Glib::RefPtr<Gtk::Builder>& builder) {
  const double dpi = window.get_screen()->get_resolution();
  if (dpi <= 0 || std::abs(dpi - kStoredDpi) < 1) return;
  const double f = dpi / kStoredDpi;
  auto scale = [f](int v) { return static_cast<int>(std::lround(v * f)); };
  // Through the C objects: a C++ wrapper made here would stand in the way of
  // the form's own widget classes.
  const std::unique_ptr<GSList, decltype(&g_slist_free)> objects(
      gtk_builder_get_objects(builder->gobj()), &g_slist_free);
  for (GSList* o = objects.get(); o; o = o->next) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(o->data, t_panel_get_type())) continue;
    TPanel* panel = AsPanel(o->data);
    panel->design_width = scale(panel->design_width);
    panel->design_height = scale(panel->design_height);
    for (Placed& c : *panel->controls) {
      c.left = scale(c.left);
      c.top = scale(c.top);
      c.width = scale(c.width);
      c.height = scale(c.height);
    }
    Relayout(panel);
  }
  int w = 0, h = 0;
  window.get_default_size(w, h);
  window.set_default_size(w > 0 ? scale(w) : w, h > 0 ? scale(h) : h);
}

// ---------------------------------------------------------------------------
// The kinds of event a description can bind: each signal's name and the code
// that connects a handler to it, false when the control or the handler does
// not fit the event. A new kind of event is one more row.

bool ConnectClicked(Gtk::Widget& control, const Event& handler) {
  auto* button = dynamic_cast<Gtk::Button*>(&control);
  const auto* notify = std::get_if<TNotifyEvent>(&handler);
  if (!button || !notify) return false;
  button->signal_clicked().connect([f = *notify, &control] { f(&control); });
  return true;
}

bool ConnectKeyPress(Gtk::Widget& control, const Event& handler) {
  const auto* key_press = std::get_if<TKeyPressEvent>(&handler);
  if (!key_press) return false;
  control.signal_key_press_event().connect(
      [f = *key_press, &control](GdkEventKey* event) {
        char16_t key = KeyChar(event);
        if (!key) return false;
        f(&control, key);
        // A handler that clears the character keeps it from the control.
        return key == 0;
      },
      false);
  return true;
}

const struct {
  const char* signal;
  bool (*connect)(Gtk::Widget& control, const Event& handler);
} kEvents[] = {
    {"clicked", &ConnectClicked},
    {"key-press-event", &ConnectKeyPress},
};

// What the description asks to bind, as its reader hands it over.
struct Request {
  GObject* object;
  std::string signal;
  std::string handler;
};

}  // namespace

void FillPanel(Gtk::Widget& control, bool fill) {
  GtkWidget* parent = gtk_widget_get_parent(control.gobj());
  if (!parent || !G_TYPE_CHECK_INSTANCE_TYPE(parent, t_panel_get_type())) return;
  TPanel* panel = AsPanel(parent);
  panel->filler = fill ? control.gobj() : nullptr;
  gtk_widget_queue_resize(parent);
}

char16_t KeyChar(const GdkEventKey* event) {
  // Alt with a key is a command to the window, never a typed character.
  if (event->state & GDK_MOD1_MASK) return 0;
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
  if (event->state & GDK_CONTROL_MASK) return 0;
  const guint32 code = gdk_keyval_to_unicode(event->keyval);
  return code <= 0xFFFF ? static_cast<char16_t>(code) : 0;
}

Glib::RefPtr<Gtk::Builder> ReadDescription(const char* resource) {
  g_type_ensure(t_panel_get_type());
  const std::string path = std::string(kResourceRoot) + resource;
  auto builder = Gtk::Builder::create();
  builder->set_translation_domain(GETTEXT_PACKAGE);
  try {
    builder->add_from_resource(path);
  } catch (const Glib::Error& e) {
    throw EResNotFound("The window description " + std::string(resource) +
                       " cannot be read: " + e.what());
  }
  // The form's font and compact control metrics travel with its description,
  // once for every form made from it.
  static std::set<std::string> styled;
  if (!styled.contains(path) &&
      g_resources_get_info((path + ".css").c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                           nullptr)) {
    auto css = Gtk::CssProvider::create();
    css->load_from_resource(path + ".css");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    styled.insert(path);
  }
  return builder;
}

TForm::TForm(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder)
    : Gtk::Window(cobject), builder_(builder) {
  ScaleForScreen(*this, builder);
  // A form opens where it is stored: the top-left corner of the screen.
  move(0, 0);
  // Rather than the first control of all: an address typed at once goes where
  // it is meant to.
  signal_show().connect(
      [this] {
        if (std::exchange(shown_, true)) return;
        if (Gtk::Entry* box = TextBox()) {
          set_focus(*box);
          TakeDrops(*box);
        }
      },
      false);
  signal_key_press_event().connect(sigc::mem_fun(*this, &TForm::OnKey), false);
}

namespace {

GtkWidget* FirstTextBox(GtkWidget* widget) {
  if (GTK_IS_ENTRY(widget))
    return gtk_widget_get_can_focus(widget) && gtk_editable_get_editable(GTK_EDITABLE(widget))
               ? widget
               : nullptr;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GtkWidget* found = nullptr;
  } search;
  // In the order of the controls, which is the tab order.
  gtk_container_foreach(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (!s->found) s->found = FirstTextBox(child);
      },
      &search);
  return search.found;
}

// The keys of the window, whichever control has the focus.
enum class WindowKey { Address, NextRegion, Close, NewWindow };
constexpr unsigned kCtrl = GDK_CONTROL_MASK, kAlt = GDK_MOD1_MASK;
constexpr struct {
  guint keyval;  // lower case
  unsigned modifiers;
  WindowKey action;
} kWindowKeys[] = {
    {GDK_KEY_l, kCtrl, WindowKey::Address}, {GDK_KEY_d, kAlt, WindowKey::Address},
    {GDK_KEY_F6, 0, WindowKey::NextRegion}, {GDK_KEY_w, kCtrl, WindowKey::Close},
    {GDK_KEY_q, kCtrl, WindowKey::Close},   {GDK_KEY_n, kCtrl, WindowKey::NewWindow},
};

// The targets a text box takes a drop of: addresses first, then text.
enum DropKind : guint { kDropUris = 1, kDropText = 2 };

}  // namespace

Gtk::Entry* TForm::TextBox() {
  GtkWidget* box = FirstTextBox(GTK_WIDGET(gobj()));
  return box ? Glib::wrap(GTK_ENTRY(box)) : nullptr;
}

void TForm::Type(const std::string& text, bool enter) {
  Gtk::Entry* box = TextBox();
  if (!box) return;
  box->set_text(text);
  box->set_position(-1);
  if (!enter) return;
  char16_t key = u'\r';
  if (auto handler = key_presses_.find(GTK_WIDGET(box->gobj())); handler != key_presses_.end())
    handler->second(box, key);
  // A handler that clears the character keeps it from the box, as with a key.
  if (key) box->activate();
}

std::string TForm::Dropped(const Gtk::SelectionData& data) {
  if (data.get_length() < 0) return {};
  for (const Glib::ustring& uri : data.get_uris())
    if (!uri.empty()) return uri;
  std::string text = data.get_text();
  // A line of text dropped: its end of line is no part of the address.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void TForm::FocusTextBox() {
  if (Gtk::Entry* box = TextBox(); box && box->get_is_drawable()) {
    box->grab_focus();
    box->select_region(0, -1);
  }
}

// The region after the text box's (a child of the form's client area), as
// Tab from its last control would reach it.
void TForm::FocusAfterTextBox() {
  Gtk::Widget* region = TextBox();
  while (region && region->get_parent() && region->get_parent()->get_parent() != this)
    region = region->get_parent();
  if (!region || !region->get_parent()) return;
  std::vector<Gtk::Widget*> regions =
      static_cast<Gtk::Container*>(region->get_parent())->get_children();
  auto next = std::find(regions.begin(), regions.end(), region);
  if (next == regions.end()) return;
  for (++next; next != regions.end(); ++next)
    if ((*next)->get_is_drawable() && (*next)->child_focus(Gtk::DIR_TAB_FORWARD)) return;
}

bool TForm::OnKey(GdkEventKey* event) {
  const guint keyval = gdk_keyval_to_lower(event->keyval);
  const unsigned modifiers =
      event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const auto key = std::find_if(std::begin(kWindowKeys), std::end(kWindowKeys), [&](const auto& k) {
    return k.keyval == keyval && k.modifiers == modifiers;
  });
  if (key == std::end(kWindowKeys)) return false;
  switch (key->action) {
    case WindowKey::Address:
      FocusTextBox();
      break;
    case WindowKey::NextRegion:
      if (Gtk::Widget* focus = get_focus(); focus && focus == TextBox())
        FocusAfterTextBox();
      else
        FocusTextBox();
      break;
    case WindowKey::Close:
      // As the close button does.
      close();
      break;
    case WindowKey::NewWindow:
      Application->NewWindow();
      break;
  }
  return true;
}

// A drop replaces the box's text and is typed, where the box by itself would
// paste it into the old text.
void TForm::TakeDrops(Gtk::Entry& box) {
  auto targets = Gtk::TargetList::create({});
  targets->add_uri_targets(kDropUris);
  targets->add_text_targets(kDropText);
  box.drag_dest_set_target_list(targets);
  box.signal_drag_data_received().connect(
      [this, &box](const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                   const Gtk::SelectionData& data, guint, guint time) {
        g_signal_stop_emission_by_name(box.gobj(), "drag-data-received");
        const std::string text = Dropped(data);
        context->drag_finish(!text.empty(), false, time);
        if (!text.empty()) Type(text);
      },
      false);
}

bool TForm::Find(const char* name) {
  return gtk_builder_get_object(builder_->gobj(), name) != nullptr;
}

void TForm::Connect(const std::vector<Binding>& bindings) {
  struct Requests {
    std::vector<Request> list;
    std::exception_ptr error;
  } requests;
  // A C callback: it only notes what to bind, and nothing leaves it.
  auto note = [](GtkBuilder*, GObject* object, const gchar* signal, const gchar* handler, GObject*,
                 GConnectFlags, gpointer data) noexcept {
    auto* noted = static_cast<Requests*>(data);
    try {
      noted->list.push_back({object, signal, handler});
    } catch (...) {
      if (!noted->error) noted->error = std::current_exception();
    }
  };
  gtk_builder_connect_signals_full(builder_->gobj(), note, &requests);
  if (requests.error) std::rethrow_exception(requests.error);

  for (const Request& request : requests.list) {
    const std::string where =
        request.signal + " of " +
        (GTK_IS_BUILDABLE(request.object) ? gtk_buildable_get_name(GTK_BUILDABLE(request.object))
                                          : "?");
    auto binding = std::find_if(bindings.begin(), bindings.end(),
                                [&](const Binding& b) { return b.name == request.handler; });
    if (binding == bindings.end())
      throw EResNotFound("The window description binds " + where + " to " + request.handler +
                         ", which the form does not have");
    Gtk::Widget* control =
        GTK_IS_WIDGET(request.object) ? Glib::wrap(GTK_WIDGET(request.object)) : nullptr;
    auto kind = std::find_if(std::begin(kEvents), std::end(kEvents),
                             [&](const auto& k) { return request.signal == k.signal; });
    if (!control || kind == std::end(kEvents) || !kind->connect(*control, binding->handler))
      throw EResNotFound("The window description binds " + where + " to " + request.handler +
                         ", which cannot handle that event");
    if (const auto* key_press = std::get_if<TKeyPressEvent>(&binding->handler))
      key_presses_[control->gobj()] = *key_press;
  }
}

}  // namespace framework
