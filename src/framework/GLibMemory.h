// GLib's allocations in the hands of C++ owners: freed with g_free when the
// owner goes, on every path out.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <glib.h>

namespace framework {

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// A string that GLib allocated.
using GChars = std::unique_ptr<gchar, GFree>;

namespace detail {
inline const char* PrintfArg(const std::string& text) {
  return text.c_str();
}
template <class T>
requires std::is_arithmetic_v<T> || std::is_pointer_v<T> T PrintfArg(T value) {
  return value;
}
}  // namespace detail

// A (translated) printf format filled in; strings may be given as std::string.
template <class... Args>
std::string Printf(const char* format, const Args&... args) {
  return GChars(g_strdup_printf(format, detail::PrintfArg(args)...)).get();
}

}  // namespace framework
