// A page's moves within itself (a new #fragment with no click or key of the
// person's): the engine keeps each one in history, whatever a policy answers,
// so a page that makes them without end fills history. The entries the page
// made by itself are known, so that Vissza goes past them.
#pragma once

#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <utility>

#include "browser/Component.h"

namespace browser {

class PageMoves {
 public:
  PageMoves(WebKitWebView* view, Report report);
  ~PageMoves();
  PageMoves(const PageMoves&) = delete;
  PageMoves& operator=(const PageMoves&) = delete;

  // A new page came up at `uri`: the old one's moves count no more.
  void NewPage(const char* uri);
  // The person asked for `uri`: a jump within the page to it is theirs.
  void PersonAsks(std::string uri) { asked_ = std::move(uri); }
  // Where Vissza goes: an entry of history, or else the address of the page
  // the person came from, where the page's own entries pushed it out of
  // history; neither where there is none.
  struct Back {
    WebKitBackForwardListItem* item = nullptr;
    std::string address;
  };
  Back WhereBack() const;

 private:
  static gboolean OnDecide(WebKitWebView* view, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self);
  static void OnHistory(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                        GList* removed, gpointer self);

  WebKitWebView* view_;
  Report report_;
  bool person_moved_ = false;                       // the last move was the person's
  std::string asked_;                               // the person's address, till it comes
  std::string came_from_;                           // the page before this one
  std::set<WebKitBackForwardListItem*> page_made_;  // entries the page made by itself
};

}  // namespace browser
