// A module of ours that the engine loads into each process that shows pages:
// every request that a page makes carries the signal that the person does not
// want what the site learns sold or shared (Sec-GPC), which the program's own
// process can add only to the loads it starts itself.
#include <webkit2/webkit-web-extension.h>

namespace {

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
}
