#include "browser/WebKitErrorPages.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include <glibmm/main.h>

#include "browser/Address.h"
#include "browser/WebKitEngine.h"

namespace browser {

namespace {

// The engine sets no limit of its own on a server that accepts the
// connection and never answers.
constexpr unsigned kAnswerSeconds = 60;

// A request still waiting after this long has the network process looked at.
constexpr unsigned kNetworkCheckSeconds = 3;

// One look for every page of the component's own.
const std::string& Template() {
  static const std::string page = [] {
    GBytes* bytes = g_resources_lookup_data("/hu/bongeszo/Bongeszo/ErrorPage.html",
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : "";
    // Copied before the bytes are released. A missing resource leaves size 0, so the built-in page
    // below serves.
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
  network_check_.disconnect();
  arriving_ = true;
  webkit_web_view_load_alternate_html(view_, ErrorPageHtml(page, Template()).c_str(), uri.c_str(),
                                      nullptr);
}

bool EndStoppedNetworkProcess() {
  bool ended = false;
  ForEachEngineProcess("WebKitNetworkPr", [&](pid_t pid) {
    // The state follows the command's name in parentheses.
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return;
    const char state = stat[close + 2];
    if ((state == 'T' || state == 't') && kill(pid, SIGKILL) == 0) ended = true;
  });
  return ended;
}

void ErrorPages::Await(const std::string& uri) {
  answer_wait_.disconnect();
  network_check_.disconnect();
  if (!IsWeb(uri)) return;
  network_check_ = Glib::signal_timeout().connect_seconds(
      [this, uri] {
        Guarded(report_, [&] {
          if (EndStoppedNetworkProcess()) Show(NetworkStoppedPage(uri), uri);
        });
        // False removes the timer; if nothing was stopped, the longer wait runs on.
        return false;
      },
      kNetworkCheckSeconds);
  answer_wait_ = Glib::signal_timeout().connect_seconds(
      [this, uri] {
        Guarded(report_, [&] { Show(NoAnswerPage(uri), uri); });
        return false;
      },
      kAnswerSeconds);
}

}  // namespace browser
