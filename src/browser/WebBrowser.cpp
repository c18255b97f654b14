#include "browser/WebBrowser.h"

#include <cfenv>

#include "browser/OleErrors.h"

namespace browser {

namespace {

// The engine expects every floating-point exception masked, before it exists.
[[maybe_unused]] const int fp_masked = fedisableexcept(FE_ALL_EXCEPT);

}  // namespace

TWebBrowser::TWebBrowser(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>&)
    : Gtk::Box(cobject), component_(CreateComponent()) {
  Gtk::Widget& view = component_->View();
  view.set_hexpand(true);
  view.set_vexpand(true);
  pack_start(view, true, true);
  view.show();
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

}  // namespace browser
