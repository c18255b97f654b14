#include "browser/WebBrowser.h"

#include <cfenv>

#include <glib/gi18n.h>

#include <gtkmm/cssprovider.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>

#include "browser/OleErrors.h"
#include "framework/Application.h"

namespace browser {

namespace {

// The engine expects every floating-point exception masked, before it exists.
[[maybe_unused]] const int fp_masked = fedisableexcept(FE_ALL_EXCEPT);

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
  framework::Application->ShowException(error);
}

}  // namespace

TWebBrowser::TWebBrowser(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>&)
    : Gtk::Box(cobject), component_(CreateComponent(&ReportError)) {
  LoadStyle();
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("TWebBrowser");
  Gtk::Widget& view = component_->View();
  view.set_hexpand(true);
  view.set_vexpand(true);
  overlay_.add(view);
  view.show();

  progress_.get_style_context()->add_class("osd");
  progress_.set_valign(Gtk::ALIGN_START);
  progress_.set_halign(Gtk::ALIGN_FILL);
  progress_.set_no_show_all();
  overlay_.add_overlay(progress_);
  overlay_.set_overlay_pass_through(progress_, true);

  overlay_.add_overlay(status_);
  overlay_.set_overlay_pass_through(status_, true);

  trouble_.get_style_context()->add_class("pane-trouble");
  trouble_.set_halign(Gtk::ALIGN_CENTER);
  trouble_.set_valign(Gtk::ALIGN_CENTER);
  trouble_.set_line_wrap(true);
  trouble_.set_max_width_chars(50);
  trouble_.set_justify(Gtk::JUSTIFY_CENTER);
  trouble_.set_no_show_all();
  overlay_.add_overlay(trouble_);
  overlay_.set_overlay_pass_through(trouble_, true);

  pack_start(overlay_, true, true);
  overlay_.show();

  component_->signal_progress.connect(sigc::mem_fun(*this, &TWebBrowser::ShowProgress));
  component_->signal_loading.connect(sigc::mem_fun(*this, &TWebBrowser::ShowLoading));
  component_->signal_hovered.connect(sigc::mem_fun(status_, &StatusLine::Hover));
  component_->signal_committed.connect(sigc::mem_fun(status_, &StatusLine::Committed));
  component_->signal_notice.connect(sigc::mem_fun(status_, &StatusLine::Notice));
  component_->signal_trouble.connect(sigc::mem_fun(*this, &TWebBrowser::ShowTrouble));
  component_->signal_confirm_login.connect(sigc::mem_fun(*this, &TWebBrowser::ConfirmLogin));
}

TWebBrowser::~TWebBrowser() = default;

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

void TWebBrowser::ShowProgress(double fraction) {
  if (component_->IsLoading()) progress_.set_fraction(fraction);
}

void TWebBrowser::ShowLoading(bool loading) {
  // A sliver at once, so a slow page shows a sign of life before its first estimate.
  progress_.set_fraction(loading ? 0.05 : 0);
  progress_.set_visible(loading);
}

void TWebBrowser::ShowTrouble(const std::string& text) {
  trouble_.set_text(text);
  trouble_.set_visible(!text.empty());
}

// "trusted.example@other.test" goes to other.test: the person hears the real
// host and the user name before either is sent, and the safe answer is the default.
bool TWebBrowser::ConfirmLogin(const Address::Login& login) {
  gchar* question =
      login.user.empty()
          ? g_strdup_printf(_("Log in to %s with a password?"), login.host.c_str())
          : g_strdup_printf(_("Log in to %s as “%s”?"), login.host.c_str(), login.user.c_str());
  Gtk::MessageDialog box(question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  g_free(question);
  gchar* detail = g_strdup_printf(
      _("The address carries a login. It goes to the site %s; what comes before “@” is only "
        "the user name sent to it."),
      login.host.c_str());
  box.set_secondary_text(detail);
  g_free(detail);
  box.set_title(framework::Application->Title());
  if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel()); top && top->get_visible())
    box.set_transient_for(*top);
  box.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
  box.add_button(_("_Log In"), Gtk::RESPONSE_OK);
  box.set_default_response(Gtk::RESPONSE_CANCEL);
  return box.run() == Gtk::RESPONSE_OK;
}

}  // namespace browser
