/*
 * Refuses each permission request that the view raises and words the refusal for a status line.
 * OnPermission denies the request, has Describe turn its type into a bit and a translated phrase,
 * and hands both to Tell. Tell drops kinds already set in denied_, joins the new phrase to the
 * recent ones in told_ and emits signal_notice.
 */
#include "browser/WebKitPermissions.h"

#include <glib/gi18n.h>

#include "framework/GLibMemory.h"

namespace browser {

namespace {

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

Denial DescribeMedia(WebKitUserMediaPermissionRequest* media) {
  if (webkit_user_media_permission_is_for_display_device(media))
    return {kScreen, _("to see your screen")};
  const bool camera = webkit_user_media_permission_is_for_video_device(media);
  const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
  if (camera && microphone) return {kCamera | kMicrophone, _("for your camera and microphone")};
  if (camera) return {kCamera, _("for your camera")};
  return {kMicrophone, _("for your microphone")};
}

Denial Describe(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {kLocation, _("for your location")};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return {kNotifications, _("to show notifications")};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    return DescribeMedia(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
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

Permissions::Permissions(WebKitWebView* view, Report report)
    : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
}

Permissions::~Permissions() {
  // The handler holds a bare pointer to this object, so it must go first; view_ has to be still
  // valid here.
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean Permissions::OnPermission(WebKitWebView*, WebKitPermissionRequest* request,
                                   gpointer data) {
  auto* self = static_cast<Permissions*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    // Denied before anything else, so that a failure in describing or telling cannot leave the
    // request unanswered.
    webkit_permission_request_deny(request);
    const Denial denial = Describe(request);
    self->Tell(denial.kind, denial.what);
    return TRUE;
  });
}

void Permissions::Tell(unsigned kind, const char* what) {
  // Silent only when every bit of kind is set: after the camera alone (4), camera with microphone
  // (12) is still told, as 4 & 12 is not 12.
  if ((denied_ & kind) == kind) return;
  denied_ |= kind;
  const gint64 now = g_get_monotonic_time();
  // Measured from the last refusal told, so the window slides: refusals at 0, 3 and 6 seconds
  // share one line.
  if (now - told_at_ > kTogether) told_.clear();
  told_at_ = now;
  told_.push_back(what);
  std::string all = told_.front();
  // With three phrases, i = 1 gets the comma and i = 2, the last, gets the "and".
  for (std::size_t i = 1; i < told_.size(); ++i)
    all += (i + 1 == told_.size() ? _(" and ") : _(", ")) + told_[i];
  signal_notice.emit(framework::Printf(_("The page asked %s: denied"), all));
}

}  // namespace browser
