// The page's context menu, the engine's dialogs and what pages ask permission for.
#include <glib/gi18n.h>

#include <memory>
#include <vector>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// New windows open in this pane, so items that promise one are not offered;
// the plain "Open Link" does the same honestly. The inspector is off.
bool Promises(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

// The page's own commands, which the component offers itself.
bool PageCommand(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

bool IsSeparator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item);
}

// No separator at either end or next to another.
void Tidy(WebKitContextMenu* menu) {
  bool previous_separator = true;
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = IsSeparator(item);
    if (separator && previous_separator) drop.push_back(item);
    previous_separator = separator;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu); last && IsSeparator(last))
    webkit_context_menu_remove(menu, last);
}

// What a page may ask for, one bit each, so the person hears of each once a page.
enum Asked : unsigned {
  kLocation = 1 << 0,
  kNotifications = 1 << 1,
  kCamera = 1 << 2,
  kMicrophone = 1 << 3,
  kScreen = 1 << 4,
  kClipboard = 1 << 5,
  kPointer = 1 << 6,
  kDevices = 1 << 7,
  kProtectedMedia = 1 << 8,
  kSiteData = 1 << 9,
  kOther = 1 << 10,
};

struct Denial {
  unsigned kind;
  const char* what;  // completes "The page asked ..."
};

Denial Describe(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {kLocation, _("for your location")};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return {kNotifications, _("to show notifications")};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media))
      return {kScreen, _("to see your screen")};
    const bool camera = webkit_user_media_permission_is_for_video_device(media);
    const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
    if (camera && microphone) return {kCamera | kMicrophone, _("for your camera and microphone")};
    if (camera) return {kCamera, _("for your camera")};
    return {kMicrophone, _("for your microphone")};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
    return {kClipboard, _("to read your clipboard")};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
    return {kPointer, _("to capture the mouse pointer")};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return {kDevices, _("which cameras and microphones you have")};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
    return {kProtectedMedia, _("to play protected media")};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
    return {kSiteData, _("to let another site use its cookies here")};
  return {kOther, _("for a permission")};
}

// Requests that come together are told in one line, which stays for a few seconds.
constexpr gint64 kTogether = 4 * G_USEC_PER_SEC;

}  // namespace

void WebKitComponent::ConnectMenus() {
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
}

// Every item does what it says: those that would promise a window we do not
// open go; the page's commands are the component's own, enabled exactly when
// they can act, with Find and Print beside them.
gboolean WebKitComponent::OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                        WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    int commands_at = -1;
    std::vector<WebKitContextMenuItem*> drop;
    int position = 0;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next, ++position) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
      if (PageCommand(action) && commands_at < 0) commands_at = position - int(drop.size());
      if (PageCommand(action) || Promises(action)) drop.push_back(item);
    }
    for (auto* item : drop) webkit_context_menu_remove(menu, item);

    if (commands_at >= 0) {
      const bool shown = webkit_web_view_get_uri(view) != nullptr;
      struct Command {
        const char* name;
        const char* label;
        bool enabled;
      };
      const Command commands[] = {
          {"back", _("_Back"), self->CanGoBack()},
          {"forward", _("_Forward"), self->CanGoForward()},
          {"stop", _("_Stop"), self->IsLoading()},
          {"reload", _("_Reload"), shown},
          {nullptr, nullptr, false},
          {"find", _("_Find…"), shown},
          {"print", _("_Print…"), shown},
      };
      int at = commands_at;
      for (const Command& command : commands) {
        if (!command.name) {
          webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), at++);
          continue;
        }
        GSimpleAction* action = g_simple_action_new(command.name, nullptr);
        g_simple_action_set_enabled(action, command.enabled);
        g_signal_connect(action, "activate", G_CALLBACK(OnMenuAction), self);
        webkit_context_menu_insert(
            menu,
            webkit_context_menu_item_new_from_gaction(G_ACTION(action), command.label, nullptr),
            at++);
        g_object_unref(action);
      }
    }
    Tidy(menu);
    return webkit_context_menu_get_n_items(menu) == 0;
  });
}

void WebKitComponent::OnMenuAction(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    const std::string name = g_action_get_name(G_ACTION(action));
    if (name == "back")
      self->GoBack();
    else if (name == "forward")
      self->GoForward();
    else if (name == "stop")
      self->Stop();
    else if (name == "reload")
      self->Reload(false);
    else if (name == "find")
      self->signal_find_requested.emit();
    else if (name == "print")
      self->Print();
  });
}

// Pages get nothing they ask for; the person hears why, once for each kind on a page.
gboolean WebKitComponent::OnPermission(WebKitWebView*, WebKitPermissionRequest* request,
                                       gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    webkit_permission_request_deny(request);
    const Denial denial = Describe(request);
    if ((self->denied_ & denial.kind) == denial.kind) return TRUE;
    self->denied_ |= denial.kind;
    const gint64 now = g_get_monotonic_time();
    if (now - self->told_at_ > kTogether) self->told_.clear();
    self->told_at_ = now;
    self->told_.push_back(denial.what);
    std::string what = self->told_.front();
    for (std::size_t i = 1; i < self->told_.size(); ++i)
      what += (i + 1 == self->told_.size() ? _(" and ") : _(", ")) + self->told_[i];
    GText line(g_strdup_printf(_("The page asked %s: denied"), what.c_str()));
    self->signal_notice.emit(line.get());
    return TRUE;
  });
}

}  // namespace browser
