// The page's context menu: every item does what it says. Items that would
// promise a window we do not open go; the page's commands are the pane's
// own, enabled exactly when they can act, with Find and Print beside them.
#pragma once

#include <webkit2/webkit2.h>

#include "browser/Component.h"

namespace browser {

class PageMenu {
 public:
  // `commands` is the component whose operations the items call.
  PageMenu(WebKitWebView* view, Component& commands, Report report);
  ~PageMenu();
  PageMenu(const PageMenu&) = delete;
  PageMenu& operator=(const PageMenu&) = delete;

 private:
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  static void OnAction(GSimpleAction* action, GVariant* parameter, gpointer self);
  void InsertCommands(WebKitContextMenu* menu, int at);

  WebKitWebView* view_;
  Component& commands_;
  Report report_;
};

}  // namespace browser
