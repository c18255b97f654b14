// The browser pane: a widget of the window description that hosts the
// component, turns its failures into errors and owns what a person expects
// inside a browser's pane: its keys, its progress line, its status line, its
// zoom and its find bar. A new feature of the pane is one more small widget
// here, talking to the component.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>

#include "browser/Component.h"
#include "browser/DownloadStrip.h"
#include "browser/FindBar.h"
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

  // What the pane's keys and mouse buttons do.
  enum class Action {
    Back,
    Forward,
    Reload,
    ReloadFromNetwork,
    Stop,
    Find,
    FindNext,
    FindPrevious,
    Print,
    TrackerBlocking,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    FullScreen,
    Inspect,
  };

 private:
  // False when there was nothing to do, so the key goes on to the page.
  bool Act(Action action);
  bool Stop();
  bool ToggleFullScreen();  // loading, and the find bar: false when neither was there

  void PlaceView();
  void PlaceProgress();
  void PlaceStatus();
  void PlaceTrouble();
  void PlaceZoom();
  void ConnectInput();
  void ConnectDrops();
  void FollowAddressBox();
  void ShowPlace();

  bool OnKey(GdkEventKey* event);
  bool OnButton(GdkEventButton* event);
  bool OnScroll(GdkEventScroll* event);
  void ShowProgress(double fraction);
  void ShowLoading(bool loading);
  void StepZoom(int direction);  // one step up (1) or down (-1), or back to 100 % (0)
  FindBar& Finder();             // made when first asked for
  bool ConfirmLogin(const Address::Login& login);
  void ShowTrouble(const std::string& text);
  // The page alone on the whole screen: what stands beside it in the window
  // and the pane's own lines give way, and come back as they were.
  void FullScreen(bool on);

  std::unique_ptr<Component> component_;
  Gtk::Overlay overlay_;             // the page, with the pane's lines over it
  Gtk::ProgressBar progress_;        // at the top edge while a page loads
  sigc::connection progress_delay_;  // a load shows its line once it lasts
  StatusLine status_;                // at the bottom edge
  DownloadStrip downloads_;          // below the page while there are any
  Gtk::Label zoom_;                  // the new zoom level, briefly, at the top right
  sigc::connection zoom_expiry_;
  double scrolled_ = 0;             // smooth scrolling with Ctrl held, not yet a zoom step
  std::unique_ptr<FindBar> find_;   // above the page, once asked for
  Gtk::Label trouble_;              // in the middle, while the component cannot show pages
  bool dropping_ = false;           // a drop on the page is on its way to the address box
  std::string page_;                // the address of the page on screen
  sigc::connection focus_, typed_;  // the window's focus and its address box's text
  sigc::connection place_settle_;   // the committed page's address, until it settles
  enum class Whole { None, Window, Page };
  Whole whole_ = Whole::None;            // full screen, F11's or the page's
  std::vector<Gtk::Widget*> gave_way_;   // what full screen took away
  Gtk::Widget* focus_before_ = nullptr;  // the window's focus before full screen
  sigc::connection closing_;             // the window's close button and keys
  bool may_close_ = false;               // the page said yes: the next close goes through
};

}  // namespace browser
