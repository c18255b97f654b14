// The component's own pages: what the pane shows where a load failed or the
// process that showed a page ended, so that a blank pane never leaves the
// person guessing.
#include <glib/gi18n.h>

#include <memory>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

std::string Escaped(const char* text) {
  return GText(g_markup_escape_text(text ? text : "", -1)).get();
}

}  // namespace

void WebKitComponent::ConnectPages() {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   this);
}

// One look for every page of the component's own; the body is trusted markup,
// every text from outside in it escaped.
void WebKitComponent::ShowPage(const std::string& title, const std::string& body_html,
                               const char* uri) {
  const std::string page =
      "<!doctype html><html><head><meta charset='utf-8'><title>" + Escaped(title.c_str()) +
      "</title><style>body{font-family:sans-serif;margin:2em;color:#333;background:#fff}"
      "@media (prefers-color-scheme:dark){body{color:#ddd;background:#242424}}</style></head>"
      "<body><h2>" +
      Escaped(title.c_str()) + "</h2>" + body_html + "</body></html>";
  webkit_web_view_load_alternate_html(view_, page.c_str(), uri, nullptr);
}

// Frissítés loads the page again. Showing that page starts a new process, so
// a process that ends again at once is not started without end.
void WebKitComponent::OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    // A dialog of a page that is gone never stays over what follows.
    self->CloseDialog();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->MayRestart()) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) {
      // No page was shown: a new process starts as quietly as the first did.
      self->DropWarm();
      self->Warm();
      return;
    }
    const char* what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                           ? _("used too much memory and was ended")
                           : _("ended unexpectedly");
    GText line(g_strdup_printf(_("The process that showed %s %s."),
                               ("<b>" + Escaped(uri) + "</b>").c_str(), what));
    self->restart_page_ = true;
    self->ShowPage(_("The page stopped"),
                   std::string("<p>") + line.get() + "</p><p>" +
                       Escaped(_("Press Frissítés to load it again.")) + "</p>",
                   uri);
  });
}

gboolean WebKitComponent::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    self->pending_ = nullptr;
    // Stopped by the person, or turned into a download: nothing failed.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
      return FALSE;
    GText line(g_strdup_printf(_("%s could not be loaded: %s."),
                               ("<b>" + Escaped(uri) + "</b>").c_str(),
                               Escaped(error->message).c_str()));
    self->ShowPage(_("The page could not be loaded"),
                   std::string("<p>") + line.get() + "</p><p>" +
                       Escaped(_("Check the address, then press Frissítés to try again.")) + "</p>",
                   uri);
    return TRUE;
  });
}

gboolean WebKitComponent::OnLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                    GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    self->pending_ = nullptr;
    GText line(g_strdup_printf(_("The certificate of %s could not be verified."),
                               ("<b>" + Escaped(uri) + "</b>").c_str()));
    self->ShowPage(_("The connection is not secure"), std::string("<p>") + line.get() + "</p>",
                   uri);
    return TRUE;
  });
}

}  // namespace browser
