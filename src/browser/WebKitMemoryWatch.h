// A page that grows without bound is ended before the machine suffers. The
// engine's own check reads the whole memory map of each process that shows
// pages, some 20 ms each time, so a check often enough to end a fast-growing
// page made an idle page cost CPU. This one reads each process's resident
// size (a few microseconds), and looks again as soon as its memory could have
// reached the limit at the fastest a page grows: seldom for a page at rest,
// ever more often as it nears the limit.
#pragma once

#include <glib.h>

#include <glibmm/main.h>

namespace browser {

class MemoryWatch {
 public:
  // `limit`: the most a process that shows pages may hold, in bytes.
  explicit MemoryWatch(guint64 limit);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  // True once after the watch ended a process, so that its end is told as
  // too much memory, not a crash.
  bool TakeEndedOne();

 private:
  void LookIn(unsigned ms);
  void Look();

  guint64 limit_;
  sigc::connection next_;
  gint64 ended_at_ = 0;
};

}  // namespace browser
