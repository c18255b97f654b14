// The browser pane: a widget of the window description that hosts the
// component and turns its failures into errors.
#pragma once

#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/builder.h>

#include "browser/Component.h"
#include "browser/WideString.h"

namespace browser {

class TWebBrowser : public Gtk::Box {
 public:
  // Made by the form from its description; the component is created here.
  TWebBrowser(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder);
  ~TWebBrowser() override;

  void Navigate(const WideString& url);
  void GoBack();
  void GoForward();
  void Refresh();

 private:
  std::unique_ptr<Component> component_;
};

}  // namespace browser
