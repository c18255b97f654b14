// What a view sends and to whom: the tracker rules on every site but those the
// person let through, the blocked requests told once a page, and the https
// address tried first for a name typed without a scheme. The engine's own
// settings for the whole program are made in ProtectContext (WebKitEngine.h).
#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "browser/Component.h"

namespace browser {

class Privacy {
 public:
  Privacy(WebKitWebView* view, Report report);
  ~Privacy();
  Privacy(const Privacy&) = delete;
  Privacy& operator=(const Privacy&) = delete;

  // Trackers on the site on screen: let through until the window closes, or
  // blocked again. The page loads again either way.
  void ToggleTrackers();
  bool Blocking() const;  // on the site on screen
  // A load of `https` begins, for an address typed without a scheme whose
  // `plain` http form a failure may offer; "" for any other load.
  void TryHttpsFirst(const std::string& https, const std::string& plain);
  // While the https address tried first is on its way: its http form.
  const std::string& PlainOnOffer() const { return plain_; }
  // A new page came up.
  void NewPage();

  sigc::signal<void(const std::string&)> signal_notice;  // a line for the status

 private:
  void Apply(const std::string& host);
  // Navigations that waited for the tracker rules: they go on (or are dropped).
  void ReleaseHeld(bool go);
  void TellBlocked();
  static gboolean OnPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnResourceStarted(WebKitWebView* view, WebKitWebResource* resource,
                                WebKitURIRequest* request, gpointer self);
  static void OnFailedLoad(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                           gpointer self);

  WebKitWebView* view_;
  Report report_;
  sigc::connection ready_;                   // until the tracker rules are there
  bool filter_on_ = false;                   // the rules apply to the view's loads
  std::set<std::string> let_through_;        // sites whose trackers the person let through
  std::unordered_set<std::string> started_;  // what the page on screen began to load
  unsigned blocked_ = 0;                     // its requests that the rules blocked
  bool blocked_told_ = false;
  sigc::connection blocked_wait_;
  bool trouble_told_ = false;
  std::string https_, plain_;
  std::vector<WebKitPolicyDecision*> held_;
  std::string reloaded_notice_;  // the line for the page reloaded by ToggleTrackers
};

}  // namespace browser
