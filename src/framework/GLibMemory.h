// GLib's allocations in the hands of C++ owners: freed with g_free when the
// owner goes, on every path out.
#pragma once

#include <memory>

#include <glib.h>

namespace framework {

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// A string that GLib allocated.
using GChars = std::unique_ptr<gchar, GFree>;

}  // namespace framework
