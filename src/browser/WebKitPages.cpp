// The component's own pages: what the pane shows where a load failed or the
// process that showed a page ended, so that a blank pane never leaves the
// person guessing.
#include <glib/gi18n.h>

#include <initializer_list>
#include <memory>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

// The engine sets no limit of its own on a server that accepts the
// connection and never answers.
constexpr unsigned kAnswerSeconds = 60;

// The engine follows 20 redirections and then fails with an error of no
// domain; this many before a failure tells that case apart.
constexpr unsigned kRedirectsSeen = 20;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

std::string Escaped(const char* text) {
  return GText(g_markup_escape_text(text ? text : "", -1)).get();
}

// A translated sentence as markup: its text escaped, each %s replaced in turn
// by an argument, escaped and in bold.
std::string Sentence(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = format; *p;) {
    const char* mark = g_strstr_len(p, -1, "%s");
    out += Escaped((mark ? std::string(p, mark) : std::string(p)).c_str());
    if (!mark) break;
    if (arg != args.end()) out += "<b>" + Escaped((arg++)->c_str()) + "</b>";
    p = mark + 2;
  }
  return "<p>" + out + "</p>";
}

std::string Plain(const char* text) {
  return "<p>" + Escaped(text) + "</p>";
}

// The host as a person reads it, with the port where it is not the scheme's own.
std::string HostOf(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return uri ? uri : "";
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (g_uri_get_port(parsed) > 0) host += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return host.empty() ? uri : host;
}

int PortOf(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return -1;
  const int port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  return port;
}

bool IsWeb(const std::string& uri) {
  return g_str_has_prefix(uri.c_str(), "http:") || g_str_has_prefix(uri.c_str(), "https:");
}

// Why a certificate failed, in words; the first reason that applies.
const char* CertificateReason(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return _("it was made for another host");
  if (errors & G_TLS_CERTIFICATE_EXPIRED) return _("it has expired");
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) return _("it is not valid yet");
  if (errors & G_TLS_CERTIFICATE_REVOKED) return _("it has been revoked by its issuer");
  if (errors & G_TLS_CERTIFICATE_INSECURE) return _("it is signed with an insecure algorithm");
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA)
    return _("its issuer is not trusted (it may have signed itself)");
  return _("it could not be checked");
}

}  // namespace

void WebKitComponent::ConnectPages() {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnPageLoad), this);
  g_signal_connect(view_, "style-updated", G_CALLBACK(OnStyleUpdated), this);
  ShowEmptyPaneInTheme();
}

// Until the first page, the pane is drawn in the theme's colour for views;
// from then on pages get the engine's own background, as they expect.
void WebKitComponent::ShowEmptyPaneInTheme() {
  GdkRGBA colour{1, 1, 1, 1};
  if (!shown_)
    gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(view_)),
                                   "theme_base_color", &colour);
  colour.alpha = 1;
  webkit_web_view_set_background_color(view_, &colour);
}

void WebKitComponent::OnStyleUpdated(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    if (!self->shown_) self->ShowEmptyPaneInTheme();
  });
}

// One look for every page of the component's own; the body is trusted markup,
// every text from outside in it escaped.
void WebKitComponent::ShowPage(const std::string& title, const std::string& body_html,
                               const char* uri) {
  answer_wait_.disconnect();
  const std::string page =
      "<!doctype html><html><head><meta charset='utf-8'><title>" + Escaped(title.c_str()) +
      "</title><style>body{font-family:sans-serif;margin:2em;color:#333;background:#fff}"
      "@media (prefers-color-scheme:dark){body{color:#ddd;background:#242424}}</style></head>"
      "<body><h2>" +
      Escaped(title.c_str()) + "</h2>" + body_html + "</body></html>";
  webkit_web_view_load_alternate_html(view_, page.c_str(), uri, nullptr);
}

void WebKitComponent::OnPageLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
      case WEBKIT_LOAD_REDIRECTED:
        self->redirects_ = event == WEBKIT_LOAD_STARTED ? 0 : self->redirects_ + 1;
        self->requested_ = uri ? uri : "";
        self->answer_wait_.disconnect();
        if (IsWeb(self->requested_))
          self->answer_wait_ = Glib::signal_timeout().connect_seconds(
              [self, asked = self->requested_] {
                self->Guarded([&] {
                  self->ShowPage(_("The site did not answer"),
                                 Sentence(_("%s took the request and sent nothing back within "
                                            "a minute."),
                                          {HostOf(asked.c_str())}) +
                                     Plain(_("The site may be busy or down. Press Frissítés "
                                             "to try again, or try again later.")),
                                 asked.c_str());
                });
                return false;
              },
              kAnswerSeconds);
        break;
      case WEBKIT_LOAD_COMMITTED: {
        self->answer_wait_.disconnect();
        self->denied_ = 0;
        if (!self->shown_) {
          self->shown_ = true;
          self->ShowEmptyPaneInTheme();
        }
        // The engine refuses ports that belong to other services (mail, X11 ...)
        // by showing an empty page in place of the address.
        const std::string asked = std::exchange(self->requested_, std::string());
        if (g_strcmp0(uri, "about:blank") == 0 && IsWeb(asked)) {
          const int port = PortOf(asked.c_str());
          self->ShowPage(
              _("This address is blocked"),
              Sentence(_("%s uses port %s, which browsers keep closed: another kind of "
                         "service listens there, and a page could misuse it."),
                       {asked, port > 0 ? std::to_string(port) : std::string("?")}) +
                  Plain(_("If you expected a web page there, ask its owner for its usual "
                          "address.")),
              asked.c_str());
        }
        break;
      }
      case WEBKIT_LOAD_FINISHED:
        self->answer_wait_.disconnect();
        break;
    }
  });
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
    self->answer_wait_.disconnect();
    // Stopped by the person, or turned into a download: nothing failed.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
      return FALSE;
    const std::string host = HostOf(uri);
    std::string title, body;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
      title = _("The site refused the connection");
      body = Sentence(_("Nothing at %s accepted the connection: no site listens there, or "
                        "it is not running now."),
                      {host}) +
             Plain(_("Check the address and its port, then press Frissítés to try again."));
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      title = _("The site did not answer");
      body = Sentence(_("%s did not answer in time."), {host}) +
             Plain(_("The site may be busy or down. Press Frissítés to try again, or try "
                     "again later."));
    } else if (g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND) ||
               g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE)) {
      title = _("The site was not found");
      body = Sentence(_("No address could be found for %s."), {host}) +
             Plain(_("Check the name for typing errors and that this computer is online."));
    } else if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                               WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)) {
      title = _("This address is blocked");
      body = Sentence(_("%s uses a port that browsers keep closed: another kind of service "
                        "listens there, and a page could misuse it."),
                      {uri}) +
             Plain(_("If you expected a web page there, ask its owner for its usual address."));
    } else if (self->redirects_ >= kRedirectsSeen) {
      title = _("The site sends you round in circles");
      body = Sentence(_("%s redirected the request again and again, without ever reaching "
                        "a page."),
                      {host}) +
             Plain(_("This is a fault of the site: try again later, or tell its owner."));
    } else if (g_str_has_prefix(uri, "file:") && error && error->domain == G_IO_ERROR) {
      GText path(g_filename_from_uri(uri, nullptr, nullptr));
      GText shown(g_filename_display_name(path ? path.get() : uri));
      if (error->code == G_IO_ERROR_NOT_FOUND) {
        title = _("The file was not found");
        body = Sentence(_("There is no file %s."), {shown.get()}) +
               Plain(_("Check the path, then press Frissítés to try again."));
      } else {
        title = _("The file cannot be read");
        body = Sentence(error->code == G_IO_ERROR_PERMISSION_DENIED
                            ? _("%s cannot be read: you have no permission to read it.")
                            : _("%s cannot be read."),
                        {shown.get()}) +
               Plain(error->message) +
               Plain(_("Check the file and its permissions, then press Frissítés to try again."));
      }
    } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR,
                               WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
               g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
      GText scheme(g_uri_parse_scheme(uri));
      title = _("This kind of address cannot be opened");
      body = Sentence(_("Addresses that begin with %s are not web pages this browser can "
                        "show."),
                      {std::string(scheme ? scheme.get() : "") + ":"}) +
             Plain(_("Check the address; web addresses begin with http:// or https://."));
    } else {
      title = _("The page could not be loaded");
      body = Sentence(_("%s could not be loaded."), {uri ? uri : ""}) +
             Plain(error ? error->message : "") +
             Plain(_("Check the address, then press Frissítés to try again."));
    }
    self->ShowPage(title, body, uri);
    return TRUE;
  });
}

// TLS errors are fatal: the page says why, and offers no way on.
gboolean WebKitComponent::OnLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                    GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    self->pending_ = nullptr;
    self->answer_wait_.disconnect();
    self->ShowPage(
        _("The connection is not secure"),
        Sentence(_("The certificate of %s could not be verified: %s."),
                 {HostOf(uri), CertificateReason(errors)}) +
            Plain(_("The page was not loaded, so that nothing you see or send there can be "
                    "read or changed on the way. There is no way to go on to it here.")) +
            Plain(_("If the site should work, try again later or tell its owner.")),
        uri);
    return TRUE;
  });
}

}  // namespace browser
