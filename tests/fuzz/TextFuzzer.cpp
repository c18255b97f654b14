// The text rules on any input, held to what they promise rather than only
// to not crashing. The whole input is the typed address, the component's
// description and the message; split at NUL bytes it is a chain of errors.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "browser/Address.h"
#include "browser/OleErrors.h"
#include "framework/Exceptions.h"

namespace {

using browser::Address;

std::string_view g_input;

void Expect(bool ok, const char* rule, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  for (auto [name, text] : {std::pair{"input", g_input}, std::pair{"detail", detail}}) {
    std::fprintf(stderr, "%s: \"", name);
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
        std::fputc(c, stderr);
      else
        std::fprintf(stderr, "\\x%02X", c);
    }
    std::fprintf(stderr, "\"\n");
  }
  std::abort();
}

bool Valid(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The characters of valid UTF-8 text.
std::vector<gunichar> Characters(std::string_view text) {
  glong n = 0;
  gunichar* chars = g_utf8_to_ucs4_fast(text.data(), static_cast<glong>(text.size()), &n);
  std::vector<gunichar> result(chars, chars + n);
  g_free(chars);
  return result;
}

bool AllSpace(std::string_view text) {
  for (gunichar c : Characters(text))
    if (!g_unichar_isspace(c)) return false;
  return true;
}

bool Same(const Address& a, const Address& b) {
  return a.kind == b.kind && a.url == b.url && a.reason == b.reason;
}

void CheckAddress(std::string_view text) {
  const Address read = browser::ReadAddress(text);
  Expect(Same(read, browser::ReadAddress(text)), "reading is deterministic");
  // Blanks around what was typed, ASCII or not, are ignored.
  Expect(Same(read, browser::ReadAddress(" \t" + std::string(text) + "\xE3\x80\x80\n")),
         "surrounding blanks change nothing");
  switch (read.kind) {
    case Address::Kind::Empty:
      Expect(read.url.empty() && read.reason.empty(), "an empty address carries nothing");
      Expect(Valid(text) && AllSpace(text), "only blank text is empty");
      break;
    case Address::Kind::Invalid:
      Expect(read.url.empty(), "an invalid address has no url");
      Expect(!read.reason.empty(), "an invalid address says why");
      break;
    case Address::Kind::Url: {
      Expect(!read.url.empty(), "a url is never empty");
      Expect(read.reason.empty(), "a url has no reason", read.reason);
      Expect(Valid(read.url), "a url is valid UTF-8", read.url);
      const std::vector<gunichar> chars = Characters(read.url);
      Expect(!g_unichar_isspace(chars.front()) && !g_unichar_isspace(chars.back()),
             "a url has no blanks at its ends", read.url);
      // What was made of the text reads as itself.
      const Address again = browser::ReadAddress(read.url);
      Expect(again.kind == Address::Kind::Url && again.url == read.url, "a url reads as itself",
             read.url + " -> " + (again.kind == Address::Kind::Url ? again.url : again.reason));
      break;
    }
  }
  if (Valid(text) && AllSpace(text))
    Expect(read.kind == Address::Kind::Empty, "blank text is empty");
}

// What a message never ends in.
bool Trimmed(unsigned char c) {
  return c <= ' ' || c == '.' || c == 0x7F;
}

// Nothing but blanks, control characters and ".": a text that says nothing.
bool SaysNothing(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return Trimmed(c); });
}

// Held to what the message promises, whatever the code: the description
// when it says anything, else what the code alone says, and never a blank,
// a control character or "." at the end.
void CheckErrorMessage(std::string_view text) {
  std::uint32_t own = 0x80000000u;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i)
    own |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  for (browser::HResult code : {0x80004001u, 0x80004004u, 0x80004005u, 0x8000FFFFu, 0x80070005u,
                                0x8007000Eu, 0x80070057u, 0x800C0005u, 0xA0004004u, own}) {
    const auto said = [code](std::string_view description) {
      return browser::ErrorMessage({code, std::string(description)});
    };
    const std::string message = said(text);
    const std::string bare = said("");  // what the code says alone
    Expect(!message.empty(), "a message is never empty");
    Expect(!Trimmed(static_cast<unsigned char>(message.back())),
           "a message never ends in a blank, a control character or \".\"", message);
    Expect(said(message) == message, "a message given as the description is itself", message);
    Expect(said(std::string(text) + " .\t\r\n\x7F.") == message,
           "blanks, control characters and \".\" after the description change nothing", message);
    if (text.starts_with(message))
      Expect(SaysNothing(text.substr(message.size())),
             "what is left out of the description says nothing", message);
    else
      Expect(message == bare && SaysNothing(text),
             "a description is left out only when it says nothing", message);
    // The code alone: its own text, else its number.
    const std::string code_text = browser::CodeText(code);
    char number[16];
    std::snprintf(number, sizeof number, "%.8X", static_cast<unsigned>(code));
    if (std::string_view(code_text).starts_with(bare))
      Expect(SaysNothing(std::string_view(code_text).substr(bare.size())),
             "what is left out of the code's text says nothing", bare);
    else
      Expect(bare.find(number) != std::string::npos && SaysNothing(code_text),
             "a code without words of its own is named by its number", bare);
    if (Valid(text)) Expect(Valid(message), "valid text stays valid", message);
  }
}

void CheckFullStop(std::string_view text) {
  const std::string stopped = framework::WithFullStop(std::string(text));
  const bool added = stopped == std::string(text) + ".";
  Expect(stopped == text || added, "the text, or the text and \".\"", stopped);
  Expect(framework::WithFullStop(stopped) == stopped, "a full stop is added once", stopped);
  // In valid UTF-8 a character above "." ends in a byte above it, and no other does.
  if (Valid(text))
    Expect(added == (!text.empty() && static_cast<unsigned char>(text.back()) > '.'),
           "\".\" follows exactly a last character above \".\"", stopped);
}

// Raises parts[i] because of the error of parts[i - 1], down to the innermost,
// parts[0], which is raised as one of four kinds.
[[noreturn]] void Raise(const std::vector<std::string>& parts, std::size_t i, int kind) {
  if (i == 0) {
    switch (kind) {
      case 0:
        throw framework::Exception(parts[0]);
      case 1:
        throw framework::EAbort(parts[0]);
      case 2:
        throw std::runtime_error(parts[0]);
      default:
        throw kind;  // no message of its own
    }
  }
  try {
    Raise(parts, i - 1, kind);
  } catch (...) {
    std::throw_with_nested(framework::Exception(parts[i]));
  }
}

void CheckReportText(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\0', start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos || parts.size() == 4) break;
    start = end + 1;
  }
  const int kind = static_cast<int>(text.size() % 4);
  std::exception_ptr error;
  try {
    Raise(parts, parts.size() - 1, kind);
  } catch (...) {
    error = std::current_exception();
  }
  const std::string innermost = kind == 3 ? std::string() : parts.front();
  const std::string outermost = parts.size() > 1 || kind != 3 ? parts.back() : std::string();
  const std::string expected = framework::WithFullStop(innermost.empty() ? outermost : innermost);
  const std::string report = framework::ReportText(error);
  Expect(report == expected, "the innermost message, else the outermost, with the full stop",
         report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  g_input = text;
  CheckAddress(text);
  CheckErrorMessage(text);
  CheckFullStop(text);
  CheckReportText(text);
  return 0;
}
