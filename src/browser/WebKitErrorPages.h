// The component's own pages on the engine: a page of ErrorPage's words shown
// in place of the address that failed, and the wait that gives a site which
// takes a request and never answers such a page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include <sigc++/connection.h>

#include "browser/Component.h"
#include "browser/ErrorPage.h"

namespace browser {

// Ends the engine's network process where it has stopped (a signal from
// outside, a debugger): it takes requests and never answers, and the engine
// starts a new one for the next. True when there was one.
bool EndStoppedNetworkProcess();

class ErrorPages {
 public:
  ErrorPages(WebKitWebView* view, Report report);
  ~ErrorPages() {
    answer_wait_.disconnect();
    network_check_.disconnect();
  }
  ErrorPages(const ErrorPages&) = delete;
  ErrorPages& operator=(const ErrorPages&) = delete;

  void Show(const ErrorPage& page, const std::string& uri);
  // A request for `uri` went out: a site that never answers gets a page.
  void Await(const std::string& uri);
  // Something came back, or the load ended.
  void Answered() {
    answer_wait_.disconnect();
    network_check_.disconnect();
  }
  // The page that commits is one of these: true once, for that commit.
  bool Arriving() { return std::exchange(arriving_, false); }
  // The person asked for another page before it came.
  void Forget() { arriving_ = false; }
  bool Coming() const { return arriving_; }

 private:
  WebKitWebView* view_;
  Report report_;
  sigc::connection answer_wait_;
  sigc::connection network_check_;  // a request that waits a while: is the network process there?
  bool arriving_ = false;
};

}  // namespace browser
