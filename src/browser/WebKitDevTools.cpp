// The page inspector, docked in the pane or in a window of its own. What it
// stores is taken away at the end (src/Process.cpp).
#include "browser/WebKitComponent.h"

namespace browser {

void WebKitComponent::ConnectInspector() {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
}

void WebKitComponent::Inspect() {
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

}  // namespace browser
