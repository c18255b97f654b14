/*
 * Tells the person's moves from history entries that a page added for itself, and uses this to
 * choose where Back leads. The policy handler notes a person's move in person_moved_, and the
 * history handler uses that note up on the next added entry, or marks the entry in page_made_
 * where there was none. WhereBack hands the marks to StepsBack.
 */
#include "browser/WebKitPageMoves.h"

#include <vector>

#include "browser/Navigation.h"
#include "browser/WebKitEngine.h"

namespace browser {

namespace {

// The same page, with or without another #fragment.
bool SameDocument(const char* a, const char* b) {
  if (!a || !b) return false;
  const std::string_view x(a), y(b);
  // Without a '#', find gives npos and the whole address is compared: /a matches /a#2, but not
  // /a?x.
  return x.substr(0, x.find('#')) == y.substr(0, y.find('#'));
}

}  // namespace

PageMoves::PageMoves(WebKitWebView* view, Report report) : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecide), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(OnHistory),
                   this);
}

PageMoves::~PageMoves() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
}

void PageMoves::NewPage(const char* uri) {
  // History may or may not have the new page's entry yet.
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* before = webkit_back_forward_list_get_current_item(list);
  // Where the current entry already has the new address, the page that was left is one further
  // back; otherwise the current entry is still that page. Going from A to B gives A both ways.
  if (before && g_strcmp0(webkit_back_forward_list_item_get_uri(before), uri) == 0)
    before = webkit_back_forward_list_get_back_item(list);
  came_from_ = before ? webkit_back_forward_list_item_get_uri(before) : "";
  asked_.clear();
}

PageMoves::Back PageMoves::WhereBack() const {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
  // made[0] is the current entry and made[k] the one k steps back, so a step count negated is an
  // index into the engine's list.
  std::vector<bool> made{page_made_.count(webkit_back_forward_list_get_current_item(list)) > 0};
  for (int k = 1; WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, -k);
       ++k)
    made.push_back(page_made_.count(item) > 0);
  if (const auto steps = StepsBack(made))
    return {webkit_back_forward_list_get_nth_item(list, -static_cast<int>(*steps)), {}};
  // With no entry to step to, the address the page was reached from goes out without an item;
  // failing that, the plain previous entry, null where there is none.
  if (!came_from_.empty()) return {nullptr, came_from_};
  return {webkit_back_forward_list_get_back_item(list), {}};
}

gboolean PageMoves::OnDecide(WebKitWebView* view, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<PageMoves*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_is_user_gesture(action)) {
      self->person_moved_ = true;
      return FALSE;
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Where the page is: the view's own address is already the person's
    // request, once one went.
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    const char* here = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    // Only a move to another fragment of the current document gets past this; a null address
    // returns here, before SameAddress sees it.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER ||
        !SameDocument(uri, here) || g_strcmp0(uri, here) == 0)
      return FALSE;
    // A jump within the page that the person typed.
    if (!self->asked_.empty() && SameAddress(uri, self->asked_)) {
      self->asked_.clear();
      self->person_moved_ = true;
    }
    return FALSE;
  });
}

void PageMoves::OnHistory(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                          GList* removed, gpointer data) {
  auto* self = static_cast<PageMoves*>(data);
  Guarded(self->report_, [&] {
    // Marks are kept by pointer, so a removed entry must lose its mark, or a later entry allocated
    // at the same place could inherit it.
    for (GList* item = removed; item; item = item->next)
      self->page_made_.erase(static_cast<WebKitBackForwardListItem*>(item->data));
    if (!added) return;
    // The entry it was made on: the current one, or the one before it where
    // the new entry is already current.
    WebKitBackForwardListItem* before = webkit_back_forward_list_get_current_item(list);
    if (before == added) before = webkit_back_forward_list_get_back_item(list);
    // The exchange stands first so that every added entry uses up the person's move, even one for
    // another document. With no move noted, /a to /a#2 is marked and /a to /b is not.
    if (!std::exchange(self->person_moved_, false) && before &&
        SameDocument(webkit_back_forward_list_item_get_uri(added),
                     webkit_back_forward_list_item_get_uri(before)))
      self->page_made_.insert(added);
  });
}

}  // namespace browser
