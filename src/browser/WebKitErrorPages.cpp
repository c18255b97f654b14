#include "browser/WebKitErrorPages.h"

#include <glibmm/main.h>

#include "browser/Address.h"

namespace browser {

namespace {

// The engine sets no limit of its own on a server that accepts the
// connection and never answers.
constexpr unsigned kAnswerSeconds = 60;

// One look for every page of the component's own.
const std::string& Template() {
  static const std::string page = [] {
    GBytes* bytes = g_resources_lookup_data("/hu/bongeszo/Bongeszo/ErrorPage.html",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : "";
    std::string text(data ? data : "", size);
    if (bytes) g_bytes_unref(bytes);
    return text.empty() ? std::string("<title>@TITLE@</title><h2>@TITLE@</h2>@BODY@") : text;
  }();
  return page;
}

}  // namespace

ErrorPages::ErrorPages(WebKitWebView* view, Report report)
    : view_(view), report_(std::move(report)) {}

void ErrorPages::Show(const ErrorPage& page, const std::string& uri) {
  answer_wait_.disconnect();
  arriving_ = true;
  webkit_web_view_load_alternate_html(view_, ErrorPageHtml(page, Template()).c_str(), uri.c_str(),
                                      nullptr);
}

void ErrorPages::Await(const std::string& uri) {
  answer_wait_.disconnect();
  if (!IsWeb(uri)) return;
  answer_wait_ = Glib::signal_timeout().connect_seconds(
      [this, uri] {
        Guarded(report_, [&] { Show(NoAnswerPage(uri), uri); });
        return false;
      },
      kAnswerSeconds);
}

}  // namespace browser
