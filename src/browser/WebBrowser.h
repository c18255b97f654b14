// The browser pane: a widget of the window description that hosts the
// component, turns its failures into errors and owns what a person expects
// inside a browser's pane: its keys, its progress line and its status line.
// A new feature of the pane is one more small widget here, talking to the
// component.
#pragma once

#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>

#include "browser/Component.h"
#include "browser/StatusLine.h"
#include "browser/WideString.h"

namespace browser {

class TWebBrowser : public Gtk::Box {
 public:
  // Made by the form from its description; the component is created here.
  TWebBrowser(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder);
  ~TWebBrowser() override;

  // The window's commands: a failure becomes an error.
  void Navigate(const WideString& url);
  void GoBack();
  void GoForward();
  void Refresh();

 private:
  void ShowProgress(double fraction);
  void ShowLoading(bool loading);
  bool ConfirmLogin(const Address::Login& login);
  void ShowTrouble(const std::string& text);

  std::unique_ptr<Component> component_;
  Gtk::Overlay overlay_;       // the page, with the pane's lines over it
  Gtk::ProgressBar progress_;  // at the top edge while a page loads
  StatusLine status_;          // at the bottom edge
  Gtk::Label trouble_;         // in the middle, while the component cannot show pages
};

}  // namespace browser
