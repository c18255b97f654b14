// What pages ask permission for: all of it is denied, and the person hears
// what was asked, once for each kind on a page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "browser/Component.h"

namespace browser {

class Permissions {
 public:
  Permissions(WebKitWebView* view, Report report);
  ~Permissions();
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  // A new page came up: what the old one was told counts no more.
  void NewPage() { denied_ = 0; }

  sigc::signal<void(const std::string&)> signal_notice;  // a line for the status

 private:
  static gboolean OnPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer self);
  void Tell(unsigned kind, const char* what);

  WebKitWebView* view_;
  Report report_;
  unsigned denied_ = 0;            // kinds of permission the page on screen was told no
  std::vector<std::string> told_;  // what the status line says was denied just now
  gint64 told_at_ = 0;
};

}  // namespace browser
