// What the pane needs of the engine behind it, in no engine's terms:
// operations in, each answering with a status where a failure can reach the
// person; events out, as signals that the pane turns into its own widgets.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include "browser/Address.h"
#include "browser/Status.h"
#include "browser/WideString.h"

namespace browser {

// How the page on screen reached us.
enum class Security {
  None,      // not over the network: a file, data:, about:, the component's own pages
  Insecure,  // plain http
  Verified,  // https with a certificate that verified
  Own,       // a page of the component's own, in place of one that failed
};

// A page the pane shows: its address and how it came.
struct Committed {
  std::string uri;  // UTF-8, the host in its ASCII form
  Security security = Security::None;
};

// One download, from the moment the engine hands it over to its end.
struct DownloadState {
  enum class Phase { Receiving, Saved, Cancelled, Failed };
  // Failed: why; the strip says it in words.
  enum class Failure {
    None,
    DiskFull,
    NotWritable,     // the folder, in `detail`, cannot be written to
    NotWritten,      // the file could not be written, for no reason known
    ConnectionLost,  // the body stopped before its end
    Other,           // the engine's words in `detail`, if any
  };
  std::uint64_t id = 0;
  Phase phase = Phase::Receiving;
  std::string file;     // where it is saved, UTF-8 for display
  double progress = 0;  // 0 to 1; negative while the size is unknown
  std::uint64_t received = 0;
  Failure failure = Failure::None;
  std::string detail;  // Failed: the folder, or the engine's words
};

// The find bar's answer to a search.
struct FindResult {
  std::string text;      // what was searched for
  unsigned matches = 0;  // 0: nothing matches
  unsigned current = 0;  // 1-based index of the highlighted match, 0 when unknown
};

// Where errors of the engine's own callbacks go: they must not cross its C frames.
using Report = std::function<void(std::exception_ptr)>;

// Runs `body` for a C callback: what it throws goes to `report`, and the
// callback answers the default of its type.
template <class F>
auto Guarded(const Report& report, F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    report(std::current_exception());
    return decltype(body())();
  }
}

class Component {
 public:
  virtual ~Component() = default;
  // The widget that shows the pages; the pane places it.
  virtual Gtk::Widget& View() = 0;

  // The operations the window's commands call.
  virtual Status Navigate(const WideString& address) = 0;
  virtual Status GoBack() = 0;
  virtual Status GoForward() = 0;
  virtual Status Refresh() = 0;

  // The pane's own commands: its keys and its menu. Nothing to act on is no failure.
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual bool IsLoading() const = 0;
  virtual void Reload(bool from_network) = 0;
  virtual void Stop() = 0;
  virtual void Find(const std::string& text) = 0;  // as typed: from the start, case-insensitive
  virtual void FindNext() = 0;
  virtual void FindPrevious() = 0;
  virtual void FindFinish() = 0;
  virtual double Zoom() const = 0;
  virtual void SetZoom(double level) = 0;
  virtual void Print() = 0;
  virtual void CancelDownload(std::uint64_t id) = 0;
  // The window is to close: the page may ask "leave this page?" first.
  // `may_close` runs once it may, at once where there is nothing to ask.
  virtual void AskToClose(std::function<void()> may_close) = 0;
  // Blocking of trackers on the site on screen: off until the window closes, or on again.
  virtual void ToggleTrackerBlocking() = 0;
  virtual bool TrackersBlocked() const = 0;  // on the site on screen
  virtual void Inspect() = 0;  // the page inspector, for the element under the pointer

  // Events, on the main thread.
  sigc::signal<void(double)> signal_progress;             // the engine's estimate while loading
  sigc::signal<void(bool)> signal_loading;                // a load started (true) or ended (false)
  sigc::signal<void(const std::string&)> signal_hovered;  // a link's target, "" when none
  sigc::signal<void(const Committed&)> signal_committed;
  sigc::signal<void(const FindResult&)> signal_found;
  sigc::signal<void(const DownloadState&)> signal_download;
  sigc::signal<void(const std::string&)> signal_notice;  // a line for the status, in words
  // What keeps the component from showing pages, in words, until it shows one
  // again ("").
  sigc::signal<void(const std::string&)> signal_trouble;
  sigc::signal<void()> signal_find_requested;  // the page's menu asked for the find bar
  // The person asked for a link in a new window (the menu, a middle or Ctrl+click).
  sigc::signal<void(const std::string&)> signal_open_window;
  // The page put one of its elements in full screen (true) or left it (false).
  sigc::signal<void(bool)> signal_fullscreen;
  // An address carries a login: asked before anything is sent; true lets it go.
  sigc::signal<bool(const Address::Login&)> signal_confirm_login;
};

// Starts the engine the program is linked with, once, before the first
// component; throws where it cannot show pages safely.
void StartEngine(bool software_rendering);

// Made by the engine the program is linked with; throws when it cannot be made.
std::unique_ptr<Component> CreateComponent(Report report);

}  // namespace browser
