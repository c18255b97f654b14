#include "browser/WebBrowser.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <gtkmm/cssprovider.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>

#include "browser/OleErrors.h"
#include "browser/OutsideText.h"
#include "framework/Application.h"
#include "framework/Forms.h"
#include "framework/GLibMemory.h"

namespace browser {

namespace {

using Action = TWebBrowser::Action;

// The pane's own widgets have a look of their own, apart from the form's.
void LoadStyle() {
  static const bool loaded = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_resource("/hu/bongeszo/Bongeszo/TWebBrowser.css");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  (void)loaded;
}

void ReportError(std::exception_ptr error) {
  framework::Application->HandleException(error);
}

// The pane's keys, as other browsers have them. Shift is part of the key where
// it makes the symbol: Ctrl and "+" on most layouts is Ctrl, Shift and "=".
constexpr unsigned kCtrl = GDK_CONTROL_MASK, kShift = GDK_SHIFT_MASK, kAlt = GDK_MOD1_MASK;
struct Key {
  guint keyval;  // lower case
  unsigned modifiers;
  Action action;
};
constexpr Key kKeys[] = {
    {GDK_KEY_Left, kAlt, Action::Back},
    {GDK_KEY_KP_Left, kAlt, Action::Back},
    {GDK_KEY_Back, 0, Action::Back},
    {GDK_KEY_Right, kAlt, Action::Forward},
    {GDK_KEY_KP_Right, kAlt, Action::Forward},
    {GDK_KEY_Forward, 0, Action::Forward},
    {GDK_KEY_F5, 0, Action::Reload},
    {GDK_KEY_r, kCtrl, Action::Reload},
    {GDK_KEY_Refresh, 0, Action::Reload},
    {GDK_KEY_F5, kShift, Action::ReloadFromNetwork},
    {GDK_KEY_F5, kCtrl, Action::ReloadFromNetwork},
    {GDK_KEY_r, kCtrl | kShift, Action::ReloadFromNetwork},
    {GDK_KEY_Escape, 0, Action::Stop},
    {GDK_KEY_Stop, 0, Action::Stop},
    {GDK_KEY_f, kCtrl, Action::Find},
    {GDK_KEY_Find, 0, Action::Find},
    {GDK_KEY_F3, 0, Action::FindNext},
    {GDK_KEY_g, kCtrl, Action::FindNext},
    {GDK_KEY_F3, kShift, Action::FindPrevious},
    {GDK_KEY_g, kCtrl | kShift, Action::FindPrevious},
    {GDK_KEY_p, kCtrl, Action::Print},
    {GDK_KEY_b, kCtrl | kShift, Action::TrackerBlocking},
    {GDK_KEY_plus, kCtrl, Action::ZoomIn},
    {GDK_KEY_plus, kCtrl | kShift, Action::ZoomIn},
    {GDK_KEY_equal, kCtrl, Action::ZoomIn},
    {GDK_KEY_KP_Add, kCtrl, Action::ZoomIn},
    {GDK_KEY_ZoomIn, 0, Action::ZoomIn},
    {GDK_KEY_minus, kCtrl, Action::ZoomOut},
    {GDK_KEY_KP_Subtract, kCtrl, Action::ZoomOut},
    {GDK_KEY_ZoomOut, 0, Action::ZoomOut},
    {GDK_KEY_0, kCtrl, Action::ZoomReset},
    {GDK_KEY_KP_0, kCtrl, Action::ZoomReset},
    {GDK_KEY_KP_Insert, kCtrl, Action::ZoomReset},  // the keypad's 0 without Num Lock
    {GDK_KEY_F11, 0, Action::FullScreen},
    {GDK_KEY_i, kCtrl | kShift, Action::Inspect},
    {GDK_KEY_F12, 0, Action::Inspect},
};

// The mouse's back and forward buttons.
constexpr guint kButtonBack = 8, kButtonForward = 9;

// The levels of zoom, as in other browsers.
constexpr double kZoomSteps[] = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                 1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};
constexpr unsigned kZoomShownMs = 1500;

}  // namespace

TWebBrowser::TWebBrowser(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>&)
    : Gtk::Box(cobject), component_(CreateComponent(&ReportError)), downloads_(*component_) {
  LoadStyle();
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("TWebBrowser");
  PlaceView();
  PlaceProgress();
  PlaceStatus();
  PlaceZoom();
  ConnectInput();
  ConnectDrops();
  FollowAddressBox();
  pack_start(downloads_, false, false);  // below the page
  PlaceTrouble();
  component_->signal_confirm_login.connect(sigc::mem_fun(*this, &TWebBrowser::ConfirmLogin));
  component_->signal_fullscreen.connect([this](bool on) {
    if (on || whole_ == Whole::Page) FullScreen(on);
    whole_ = on ? Whole::Page : Whole::None;
  });
}

TWebBrowser::~TWebBrowser() {
  focus_.disconnect();
  typed_.disconnect();
  place_settle_.disconnect();
  closing_.disconnect();
  zoom_expiry_.disconnect();
  progress_delay_.disconnect();
}

void TWebBrowser::Navigate(const WideString& url) {
  OleCheck(component_->Navigate(url));
}
void TWebBrowser::GoBack() {
  OleCheck(component_->GoBack());
}
void TWebBrowser::GoForward() {
  OleCheck(component_->GoForward());
}
void TWebBrowser::Refresh() {
  OleCheck(component_->Refresh());
}

void TWebBrowser::PlaceView() {
  Gtk::Widget& view = component_->View();
  view.get_accessible()->set_name(_("Page"));
  view.set_hexpand(true);
  view.set_vexpand(true);
  overlay_.add(view);
  view.show();
  pack_start(overlay_, true, true);
  overlay_.show();
}

void TWebBrowser::PlaceProgress() {
  progress_.get_style_context()->add_class("osd");
  progress_.get_accessible()->set_name(_("Loading"));
  progress_.set_valign(Gtk::ALIGN_START);
  progress_.set_halign(Gtk::ALIGN_FILL);
  progress_.set_no_show_all();
  overlay_.add_overlay(progress_);
  overlay_.set_overlay_pass_through(progress_, true);
  component_->signal_progress.connect(sigc::mem_fun(*this, &TWebBrowser::ShowProgress));
  component_->signal_loading.connect(sigc::mem_fun(*this, &TWebBrowser::ShowLoading));
}

void TWebBrowser::PlaceStatus() {
  overlay_.add_overlay(status_);
  overlay_.set_overlay_pass_through(status_, true);
  component_->signal_hovered.connect(sigc::mem_fun(status_, &StatusLine::Hover));
  component_->signal_committed.connect(sigc::mem_fun(status_, &StatusLine::Committed));
  component_->signal_notice.connect(sigc::mem_fun(status_, &StatusLine::Notice));
}

// In the middle of the pane, while the component cannot show pages.
void TWebBrowser::PlaceTrouble() {
  trouble_.get_style_context()->add_class("pane-trouble");
  trouble_.set_halign(Gtk::ALIGN_CENTER);
  trouble_.set_valign(Gtk::ALIGN_CENTER);
  trouble_.set_line_wrap(true);
  trouble_.set_max_width_chars(50);
  trouble_.set_justify(Gtk::JUSTIFY_CENTER);
  trouble_.set_no_show_all();
  overlay_.add_overlay(trouble_);
  overlay_.set_overlay_pass_through(trouble_, true);
  component_->signal_trouble.connect(sigc::mem_fun(*this, &TWebBrowser::ShowTrouble));
}

void TWebBrowser::PlaceZoom() {
  zoom_.get_style_context()->add_class("osd");
  zoom_.get_style_context()->add_class("pane-zoom");
  zoom_.set_halign(Gtk::ALIGN_END);
  zoom_.set_valign(Gtk::ALIGN_START);
  zoom_.set_no_show_all();
  overlay_.add_overlay(zoom_);
  overlay_.set_overlay_pass_through(zoom_, true);
}

// Before the engine's own handlers, so that the keys work whatever the page.
void TWebBrowser::ConnectInput() {
  Gtk::Widget& view = component_->View();
  view.signal_key_press_event().connect(sigc::mem_fun(*this, &TWebBrowser::OnKey), false);
  view.signal_button_press_event().connect(sigc::mem_fun(*this, &TWebBrowser::OnButton), false);
  view.signal_scroll_event().connect(sigc::mem_fun(*this, &TWebBrowser::OnScroll), false);
  component_->signal_find_requested.connect([this] { Act(Action::Find); });
  // A window of its own is another run of the program, as though started with the address.
  component_->signal_open_window.connect([](const std::string& address) {
    try {
      framework::Application->NewWindow(address);
    } catch (...) {
      ReportError(std::current_exception());
    }
  });
}

// The address box keeps what the person typed; while they are in it and it
// holds something else, the status line says which page this is.
void TWebBrowser::FollowAddressBox() {
  component_->signal_committed.connect([this](const Committed& page) {
    page_ = page.uri;
    // As the line's word on the page does, so that the page's first frame
    // is not kept for the toolkit's next one.
    place_settle_.disconnect();
    place_settle_ = Glib::signal_timeout().connect(
        [this] {
          ShowPlace();
          return false;
        },
        kOverlaySettleMs);
  });
  // Once on screen, where the window and its box are complete.
  signal_map().connect([this] {
    auto* form = dynamic_cast<framework::TForm*>(get_toplevel());
    if (!form || focus_.connected()) return;
    focus_ = form->signal_set_focus().connect([this](Gtk::Widget*) { ShowPlace(); }, true);
    // The page's "leave this page?" is asked before the window closes.
    closing_ = form->signal_delete_event().connect(
        [this, form](GdkEventAny*) {
          if (std::exchange(may_close_, false)) return false;
          component_->AskToClose([this, form] {
            may_close_ = true;
            form->close();
          });
          return true;
        },
        false);
    if (Gtk::Entry* box = form->TextBox())
      typed_ = box->signal_changed().connect(sigc::mem_fun(*this, &TWebBrowser::ShowPlace));
  });
}

void TWebBrowser::ShowPlace() {
  auto* form = dynamic_cast<framework::TForm*>(get_toplevel());
  Gtk::Entry* box = form ? form->TextBox() : nullptr;
  bool show = box && !page_.empty() && form->get_focus() == box;
  if (show) {
    const std::string typed = box->get_text();
    const Address read = ReadAddress(typed);
    // As the reading completes it, over https first where it would be tried so,
    // and with the "/" the engine puts after a bare host.
    const auto same = [this](const std::string& url) {
      const std::string shown = ShownAddress(url);
      return !url.empty() && (shown == page_ || shown + "/" == page_);
    };
    show = typed != page_ &&
           !(read.kind == Address::Kind::Url && (same(read.url) || same(HttpsFirst(typed, read))));
  }
  status_.Place(show ? page_ : std::string());
}

namespace {

// The drag offers an address (a link, a file): what the address box takes.
// Text alone stays the page's, whose fields may take it.
GdkAtom AddressTarget(GtkWidget* view, GdkDragContext* context) {
  GtkTargetList* wanted = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(wanted, 0);
  const GdkAtom target = gtk_drag_dest_find_target(view, context, wanted);
  gtk_target_list_unref(wanted);
  return target;
}

}  // namespace

// A link or a file dropped on the page is typed into the window's address
// box, as though the person had typed it there: the engine would load it in
// the pane behind the box's back, or refuse a link of the page itself.
void TWebBrowser::ConnectDrops() {
  Gtk::Widget& view = component_->View();
  if (!gtk_drag_dest_get_target_list(view.gobj()))
    view.drag_dest_set({}, Gtk::DestDefaults(0), Gdk::ACTION_COPY | Gdk::ACTION_LINK);
  view.signal_drag_motion().connect(
      [&view](const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
        if (AddressTarget(view.gobj(), context->gobj()) == GDK_NONE) return false;
        const auto offered = context->get_actions();
        context->drag_status(offered & Gdk::ACTION_LINK ? Gdk::ACTION_LINK : Gdk::ACTION_COPY,
                             time);
        return true;
      },
      false);
  view.signal_drag_drop().connect(
      [this, &view](const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
        const GdkAtom target = AddressTarget(view.gobj(), context->gobj());
        if (target == GDK_NONE) return false;
        dropping_ = true;
        gtk_drag_get_data(view.gobj(), context->gobj(), target, time);
        return true;
      },
      false);
  view.signal_drag_data_received().connect(
      [this, &view](const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                    const Gtk::SelectionData& data, guint, guint time) {
        if (!std::exchange(dropping_, false)) return;
        g_signal_stop_emission_by_name(view.gobj(), "drag-data-received");
        const std::string text = framework::TForm::Dropped(data);
        context->drag_finish(!text.empty(), false, time);
        auto* form = dynamic_cast<framework::TForm*>(get_toplevel());
        if (form && !text.empty()) form->Type(text);
      },
      false);
}

FindBar& TWebBrowser::Finder() {
  if (!find_) {
    find_ = std::make_unique<FindBar>(*component_);
    // Keys the bar does not use itself are the pane's.
    find_->signal_key_press_event().connect(sigc::mem_fun(*this, &TWebBrowser::OnKey), false);
    pack_start(*find_, false, false);
    reorder_child(*find_, 0);
    find_->show();
  }
  return *find_;
}

bool TWebBrowser::OnKey(GdkEventKey* event) {
  const guint keyval = gdk_keyval_to_lower(event->keyval);
  const unsigned modifiers = event->state & (kCtrl | kShift | kAlt | GDK_SUPER_MASK);
  const auto key = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const Key& k) {
    return k.keyval == keyval && k.modifiers == modifiers;
  });
  return key != std::end(kKeys) && Act(key->action);
}

bool TWebBrowser::OnButton(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) return false;
  if (event->button == kButtonBack) return Act(Action::Back);
  if (event->button == kButtonForward) return Act(Action::Forward);
  return false;
}

bool TWebBrowser::OnScroll(GdkEventScroll* event) {
  if ((event->state & (kCtrl | kShift | kAlt)) != kCtrl) return false;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      return Act(Action::ZoomIn);
    case GDK_SCROLL_DOWN:
      return Act(Action::ZoomOut);
    case GDK_SCROLL_SMOOTH:
      // A wheel's notch is one step; a touchpad gets there by degrees.
      scrolled_ += event->delta_y;
      for (; scrolled_ <= -1; scrolled_ += 1) Act(Action::ZoomIn);
      for (; scrolled_ >= 1; scrolled_ -= 1) Act(Action::ZoomOut);
      return true;
    default:
      return true;
  }
}

bool TWebBrowser::Act(Action action) {
  Component& page = *component_;
  switch (action) {
    case Action::Back:
      // Nothing behind: nothing happens, without a word.
      if (page.CanGoBack()) (void)page.GoBack();
      return true;
    case Action::Forward:
      if (page.CanGoForward()) (void)page.GoForward();
      return true;
    case Action::Reload:
      page.Reload(false);
      return true;
    case Action::ReloadFromNetwork:
      page.Reload(true);
      return true;
    case Action::Stop:
      return Stop();
    case Action::Find:
      Finder().Open();
      return true;
    case Action::FindNext:
    case Action::FindPrevious:
      if (!find_ || !find_->Searching()) return false;
      action == Action::FindNext ? find_->Next() : find_->Previous();
      return true;
    case Action::Print:
      page.Print();
      return true;
    case Action::TrackerBlocking:
      page.ToggleTrackerBlocking();
      return true;
    case Action::ZoomIn:
      StepZoom(1);
      return true;
    case Action::ZoomOut:
      StepZoom(-1);
      return true;
    case Action::ZoomReset:
      StepZoom(0);
      return true;
    case Action::FullScreen:
      return ToggleFullScreen();
    case Action::Inspect:
      page.Inspect();
      return true;
  }
  return false;
}

// The window's full screen, F11's; the page's own is the page's to end.
bool TWebBrowser::ToggleFullScreen() {
  auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (whole_ == Whole::Page || !top) return false;
  const bool on = whole_ == Whole::None;
  FullScreen(on);
  whole_ = on ? Whole::Window : Whole::None;
  if (on)
    top->fullscreen();
  else
    top->unfullscreen();
  return true;
}

void TWebBrowser::FullScreen(bool on) {
  auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  framework::FillPanel(*this, on);
  if (on) {
    if (!gave_way_.empty() || focus_before_) return;
    focus_before_ = top ? top->get_focus() : nullptr;
    for (Gtk::Widget* line :
         {static_cast<Gtk::Widget*>(&downloads_), static_cast<Gtk::Widget*>(find_.get())})
      if (line && line->get_visible()) {
        line->hide();
        gave_way_.push_back(line);
      }
    get_style_context()->add_class("pane-whole");
    return;
  }
  for (Gtk::Widget* line : gave_way_) line->show();
  gave_way_.clear();
  get_style_context()->remove_class("pane-whole");
  if (top && focus_before_ && top->get_focus() != focus_before_ && focus_before_->is_ancestor(*top))
    focus_before_->grab_focus();
  focus_before_ = nullptr;
}

// With nothing to stop or close, Escape is the page's.
bool TWebBrowser::Stop() {
  bool acted = false;
  if (whole_ == Whole::Window) {
    Act(Action::FullScreen);
    acted = true;
  }
  if (component_->IsLoading()) {
    component_->Stop();
    acted = true;
  }
  if (find_ && find_->IsOpen()) {
    find_->Close();
    acted = true;
  }
  return acted;
}

void TWebBrowser::StepZoom(int direction) {
  const double now = component_->Zoom();
  constexpr double kNear = 0.005;
  double level = 1.0;
  if (direction > 0) {
    const auto next = std::find_if(std::begin(kZoomSteps), std::end(kZoomSteps),
                                   [&](double step) { return step > now + kNear; });
    level = next != std::end(kZoomSteps) ? *next : kZoomSteps[std::size(kZoomSteps) - 1];
  } else if (direction < 0) {
    const auto next = std::find_if(std::rbegin(kZoomSteps), std::rend(kZoomSteps),
                                   [&](double step) { return step < now - kNear; });
    level = next != std::rend(kZoomSteps) ? *next : kZoomSteps[0];
  }
  component_->SetZoom(level);

  zoom_.set_text(framework::Printf(_("Zoom %d %%"), static_cast<int>(std::lround(level * 100))));
  zoom_.show();
  zoom_expiry_.disconnect();
  zoom_expiry_ = Glib::signal_timeout().connect(
      [this] {
        zoom_.hide();
        return false;
      },
      kZoomShownMs);
}

void TWebBrowser::ShowProgress(double fraction) {
  if (component_->IsLoading()) progress_.set_fraction(fraction);
}

void TWebBrowser::ShowLoading(bool loading) {
  // A sliver, so a slow page shows a sign of life before its first estimate.
  progress_.set_fraction(loading ? 0.05 : 0);
  progress_delay_.disconnect();
  if (!loading || progress_.get_visible()) return progress_.set_visible(loading);
  progress_delay_ = Glib::signal_timeout().connect(
      [this] {
        progress_.show();
        return false;
      },
      kOverlaySettleMs);
}

void TWebBrowser::ShowTrouble(const std::string& text) {
  trouble_.set_text(text);
  trouble_.set_visible(!text.empty());
}

// "trusted.example@other.test" goes to other.test: the person hears the real
// host and the user name before either is sent, and the safe answer is the default.
bool TWebBrowser::ConfirmLogin(const Address::Login& login) {
  using framework::Printf;
  const std::string host = Isolated(login.host), user = Isolated(login.user);
  const std::string question = login.user.empty() ? Printf(_("Log in to %s with a password?"), host)
                                                  : Printf(_("Log in to %s as “%s”?"), host, user);
  Gtk::MessageDialog box(question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  box.set_secondary_text(
      Printf(_("The address carries a login. It goes to the site %s; what comes before “@” is "
               "only the user name sent to it."),
             host));
  box.set_title(framework::Application->Title());
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel()); top && top->get_visible())
    box.set_transient_for(*top);
  box.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
  box.add_button(_("_Log In"), Gtk::RESPONSE_OK);
  box.set_default_response(Gtk::RESPONSE_CANCEL);
  return box.run() == Gtk::RESPONSE_OK;
}

}  // namespace browser
