#include "browser/OutsideText.h"

#include <glib.h>

#include <cstdio>
#include <memory>

namespace browser {

namespace {

constexpr const char* kFirstStrongIsolate = "\u2068";
constexpr const char* kPopDirectionalIsolate = "\u2069";
constexpr const char* kEllipsis = "\u2026";
constexpr const char* kReplacement = "\uFFFD";

// Embeddings, overrides and isolates of the text's own would pair with the
// isolate around it, or outlast it; control characters break a line.
bool Unsafe(gunichar c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         g_unichar_type(c) == G_UNICODE_CONTROL || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string Isolated(std::string_view text, std::size_t limit) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), &g_free);
  const char* begin = valid.get();
  const auto length = static_cast<std::size_t>(g_utf8_strlen(begin, -1));
  std::string shortened;
  if (length > limit && limit > 1) {
    // The start (where an address has its host) weighs more than the end.
    const std::size_t head = (limit - 1) * 2 / 3, tail = limit - 1 - head;
    const char* head_end = g_utf8_offset_to_pointer(begin, static_cast<glong>(head));
    const char* tail_start = g_utf8_offset_to_pointer(begin, static_cast<glong>(length - tail));
    shortened = std::string(begin, head_end) + kEllipsis + tail_start;
  } else {
    shortened = begin;
  }
  std::string out = kFirstStrongIsolate;
  for (const char* p = shortened.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (Unsafe(c))
      out += kReplacement;
    else
      out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  return out + kPopDirectionalIsolate;
}

std::string CodePoint(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace browser
