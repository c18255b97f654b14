#include "browser/WebKitMemoryWatch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace browser {

namespace {

// The fastest a page was seen to grow, with room to spare.
constexpr guint64 kFastestGrowthPerSecond = 1ull << 30;
constexpr unsigned kSoonestMs = 250, kLatestMs = 60000;
// A process the watch ended is told as such if the engine hears of it this soon.
constexpr gint64 kEndedUs = 10 * G_USEC_PER_SEC;

std::string Read(const std::string& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return {};
  std::string read(text, length);
  g_free(text);
  return read;
}

// Every process below `parent`: the engine starts those that show pages
// inside its sandbox, a process or two further down, each from its main
// thread, whose children alone are read.
void ForEachBelow(pid_t parent, const std::function<void(pid_t)>& each) {
  const std::string self = std::to_string(parent);
  std::istringstream children(Read("/proc/" + self + "/task/" + self + "/children"));
  for (pid_t child; children >> child;) {
    each(child);
    ForEachBelow(child, each);
  }
}

}  // namespace

MemoryWatch::MemoryWatch(guint64 limit) : limit_(limit) {
  next_ = Glib::signal_timeout().connect(
      [this] {
        Look();
        return false;
      },
      kSoonestMs);
}

MemoryWatch::~MemoryWatch() {
  next_.disconnect();
}

unsigned MemoryWatch::NextLookMs(guint64 limit, guint64 largest) {
  const guint64 headroom = largest < limit ? limit - largest : 0;
  const guint64 ms = headroom * 1000 / kFastestGrowthPerSecond;
  return static_cast<unsigned>(std::clamp<guint64>(ms, kSoonestMs, kLatestMs));
}

bool MemoryWatch::TakeEndedOne() {
  const gint64 at = std::exchange(ended_at_, 0);
  return at && g_get_monotonic_time() - at < kEndedUs;
}

void MemoryWatch::Look() {
  const guint64 page = static_cast<guint64>(sysconf(_SC_PAGESIZE));
  guint64 largest = 0;
  ForEachBelow(getpid(), [&](pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (Read(proc + "/comm").rfind("WebKitWebProces", 0) != 0) return;
    std::istringstream statm(Read(proc + "/statm"));
    guint64 size = 0, resident = 0;
    if (!(statm >> size >> resident)) return;
    resident *= page;
    if (resident > limit_ && kill(pid, SIGKILL) == 0) {
      ended_at_ = g_get_monotonic_time();
      return;
    }
    largest = std::max(largest, resident);
  });
  next_ = Glib::signal_timeout().connect(
      [this] {
        Look();
        return false;
      },
      NextLookMs(limit_, largest));
}

}  // namespace browser
