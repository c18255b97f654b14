// A page's element in full screen, a video's above all.
#include "browser/WebKitComponent.h"
#include "browser/WebKitEngine.h"

namespace browser {

void WebKitComponent::ConnectFullscreen() {
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(OnLeaveFullscreen), this);
}

// Without a GPU pages are drawn without compositing, which is faster there;
// but a video in full screen is drawn by compositing alone, black without it.
// So a page is composited, in software, from when something of it goes full
// screen, and the next page is drawn as before.
gboolean WebKitComponent::OnEnterFullscreen(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (Engine::Get().SoftwareRendering()) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
      self->composited_ = true;
    }
    self->fullscreen_ = true;
    self->signal_fullscreen.emit(true);
    return FALSE;  // the engine puts the window in full screen
  });
}

// Leaving compositing under the page that used it ends its process: the next
// page is drawn as before.
void WebKitComponent::DrawPlainAgain() {
  if (!composited_ || fullscreen_) return;
  composited_ = false;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

gboolean WebKitComponent::OnLeaveFullscreen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    self->fullscreen_ = false;
    self->signal_fullscreen.emit(false);
    return FALSE;
  });
}

}  // namespace browser
