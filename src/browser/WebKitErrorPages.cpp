/*
 * Puts the component's own HTML in the view in place of an address, and times requests that stay
 * unanswered. Await arms two one-shot timers: the short one looks for a stopped network process
 * and shows a page only if it ended one, the long one gives up on the site. Show disarms both and
 * raises arriving_ for the commit that follows.
 */
#include "browser/WebKitErrorPages.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <glibmm/main.h>

#include "browser/Address.h"

namespace browser {

namespace {

// The engine sets no limit of its own on a server that accepts the
// connection and never answers.
constexpr unsigned kAnswerSeconds = 60;

// A request still waiting after this long has the network process looked at.
constexpr unsigned kNetworkCheckSeconds = 3;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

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
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task/";
  GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
  if (!dir) return false;
  while (const char* task = g_dir_read_name(dir)) {
    // The kernel lists a child under the thread that forked it, so the lists of all threads are
    // read.
    std::istringstream children(ReadFile(tasks + task + "/children"));
    for (pid_t child; children >> child;) {
      const std::string proc = "/proc/" + std::to_string(child);
      // The kernel cuts this name to 15 characters, hence the shortened prefix.
      if (ReadFile(proc + "/comm").rfind("WebKitNetworkPr", 0) != 0) continue;
      // The state follows the command's name in parentheses.
      const std::string stat = ReadFile(proc + "/stat");
      // The last parenthesis counts, as the name may hold one itself: in "812 (WebKitNetworkPr) T
      // 1" it is at 20, the state at 22.
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      const char state = stat[close + 2];
      // T is stopped by a signal, t by a tracer; SIGKILL ends both without their being continued.
      if ((state == 'T' || state == 't') && kill(child, SIGKILL) == 0) ended = true;
    }
  }
  g_dir_close(dir);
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
