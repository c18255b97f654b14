// Text from outside (an address, a user name, a file name, a server's words)
// as the program's own boxes and lines show it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace browser {

// What a person reads at a glance: longer texts lose their middle.
constexpr std::size_t kReadableChars = 100;

// `text` shortened to `limit` characters with "…" where its middle was, and
// isolated (U+2068 … U+2069), so that neither its direction nor a control
// character in it can turn the sentence around it. Invalid UTF-8 is replaced.
std::string Isolated(std::string_view text, std::size_t limit = kReadableChars);

// The character's code as a person can look it up: "U+202E".
std::string CodePoint(char32_t code);

}  // namespace browser
