/*
 * Kills a process that shows pages once its resident size passes the limit, and sets the wait
 * until the next look from the largest one left. Each look arms the next one-shot timer, until the
 * destructor disconnects it.
 */
#include "browser/WebKitMemoryWatch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "browser/WebKitEngine.h"

namespace browser {

namespace {

// The fastest a page was seen to grow, with room to spare.
constexpr guint64 kFastestGrowthPerSecond = 1ull << 30;
constexpr unsigned kSoonestMs = 250, kLatestMs = 60000;
// A process the watch ended is told as such if the engine hears of it this soon.
constexpr gint64 kEndedUs = 10 * G_USEC_PER_SEC;

unsigned NextLookMs(guint64 limit, guint64 largest) {
  const guint64 headroom = largest < limit ? limit - largest : 0;
  // With a limit of 4 GiB and 1 GiB in use, the 3 GiB left give 3000 ms; no headroom gives 0,
  // raised to 250.
  const guint64 ms = headroom * 1000 / kFastestGrowthPerSecond;
  return static_cast<unsigned>(std::clamp<guint64>(ms, kSoonestMs, kLatestMs));
}

}  // namespace

MemoryWatch::MemoryWatch(guint64 limit) : limit_(limit) {
  LookIn(kSoonestMs);
}

MemoryWatch::~MemoryWatch() {
  next_.disconnect();
}

bool MemoryWatch::TakeEndedOne() {
  // Zero means none was ended; the time is cleared even when it is too old to count.
  const gint64 at = std::exchange(ended_at_, 0);
  return at && g_get_monotonic_time() - at < kEndedUs;
}

void MemoryWatch::LookIn(unsigned ms) {
  next_ = Glib::signal_timeout().connect(
      [this] {
        Look();
        return false;
      },
      ms);
}

void MemoryWatch::Look() {
  const guint64 page = static_cast<guint64>(sysconf(_SC_PAGESIZE));
  guint64 largest = 0;
  ForEachEngineProcess("WebKitWebProces", [&](pid_t pid) {
    std::istringstream statm(ReadProcFile("/proc/" + std::to_string(pid) + "/statm"));
    guint64 size = 0, resident = 0;
    if (!(statm >> size >> resident)) return;
    resident *= page;
    if (resident > limit_ && kill(pid, SIGKILL) == 0) {
      ended_at_ = g_get_monotonic_time();
      return;
    }
    // A process over the limit that could not be killed counts here too, so the next look comes
    // after 250 ms.
    largest = std::max(largest, resident);
  });
  LookIn(NextLookMs(limit_, largest));
}

}  // namespace browser
