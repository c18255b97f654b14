// A module of ours that the engine loads into each process that shows pages:
// every request that a page makes carries the signal that the person does not
// want what the site learns sold or shared (Sec-GPC), which the program's own
// process can add only to the loads it starts itself, and the page's scripts
// see it too (navigator.globalPrivacyControl).
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kPrivacySignal =
    "Object.defineProperty(Navigator.prototype, 'globalPrivacyControl',"
    " {get: () => true, configurable: true, enumerable: true});";

// Once a frame's scripts have their window, before any of them runs. A
// script of the program's at each document's start would make that window
// for every page, some milliseconds each, also where no script of the page
// ever runs.
void OnWindowCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_unref(jsc_context_evaluate(context, kPrivacySignal, -1));
  g_object_unref(context);
}

gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
    soup_message_headers_replace(headers, "Sec-GPC", "1");
  return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowCleared), nullptr);
}
