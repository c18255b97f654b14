/*
 * Converts text between UTF-8 and UTF-16 with GLib, copying each result into a standard string
 * before GLib's buffer is freed on return.
 */
#include "browser/WideString.h"

#include <glib.h>

#include <memory>

#include "framework/GLibMemory.h"

namespace browser {

using framework::GChars;
using framework::GFree;

std::optional<WideString> ToWide(std::string_view utf8) {
  glong written = 0;
  std::unique_ptr<gunichar2, GFree> wide(
      g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &written, nullptr));
  if (!wide) return std::nullopt;
  // The count is in 16-bit units, not bytes: a four-byte UTF-8 character becomes a surrogate pair
  // and counts 2.
  return WideString(reinterpret_cast<const char16_t*>(wide.get()), written);
}

std::optional<std::string> ToUtf8(const WideString& wide) {
  glong written = 0;
  GChars utf8(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.data()),
                              static_cast<glong>(wide.size()), nullptr, &written, nullptr));
  if (!utf8) return std::nullopt;
  return std::string(utf8.get(), written);
}

}  // namespace browser
