/*
 * Turns a failure status into a message and an exception: OleCheck throws, ErrorMessage words it,
 * and CodeText supplies a text where the status has none.
 */
#include "browser/OleErrors.h"

#include <array>
#include <cstdio>
#include <utility>

namespace browser {

namespace {

std::string TrimTail(std::string text) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be cut
  // off as blanks.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.' ||
                           text.back() == 0x7F))
    text.pop_back();
  return text;
}

}  // namespace

std::string CodeText(HResult code) {
  // The codes that the component itself answers with.
  static constexpr std::array<std::pair<HResult, const char*>, 8> kTexts{{
      {0x80004001, "Not implemented."},
      {0x80004002, "No such interface supported."},
      {0x80004004, "Operation aborted."},
      {0x80004005, "Unspecified error."},
      {0x8000FFFF, "Catastrophic failure."},
      {0x80070005, "Access is denied."},
      {0x8007000E, "Not enough memory resources are available to complete this operation."},
      {0x80070057, "The parameter is incorrect."},
  }};
  for (const auto& [known, text] : kTexts)
    if (known == code) return text;
  return {};
}

std::string ErrorMessage(const Status& status) {
  std::string message = TrimTail(status.description);
  // 0x80070005 without a description gives "Access is denied"; 0x80004003, not in the table, ends
  // as "OLE error 80004003".
  if (message.empty()) message = TrimTail(CodeText(status.code));
  if (message.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "OLE error %.8X", static_cast<unsigned>(status.code));
    message = text;
  }
  return message;
}

void OleCheck(const Status& status) {
  if (!status.Failed()) return;
  // The silent code has the failure bit too, so it must be picked out before the general throw.
  if (status.code == E_ABORT_SILENT) throw framework::EAbort("Operation aborted");
  throw EOleException(ErrorMessage(status), status.code);
}

}  // namespace browser
