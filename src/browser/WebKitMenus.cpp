// The page's context menu, the engine's dialogs and what pages ask permission for.
#include <glib/gi18n.h>

#include "browser/WebKitComponent.h"

namespace browser {

void WebKitComponent::ConnectMenus() {
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
}

gboolean WebKitComponent::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                        WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean { return FALSE; });
}

// Pages get nothing they ask for; the person hears why once.
gboolean WebKitComponent::OnPermission(WebKitWebView*, WebKitPermissionRequest* request,
                                       gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    webkit_permission_request_deny(request);
    return TRUE;
  });
}

}  // namespace browser
