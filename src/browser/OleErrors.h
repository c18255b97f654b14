// A failure status of the component as an error that the loop can report.
#pragma once

#include <string>

#include "browser/Status.h"
#include "framework/Exceptions.h"

namespace browser {

class EOleException : public framework::Exception {
 public:
  EOleException(std::string message, HResult code)
      : framework::Exception(std::move(message)), code_(code) {}
  HResult ErrorCode() const { return code_; }

 private:
  HResult code_;
};

// The message of a failure: the component's description, else the code's own
// text, else "OLE error XXXXXXXX"; trailing blanks, control characters and "."
// removed from either text.
std::string ErrorMessage(const Status& status);

// The known text for a code, or an empty string.
std::string CodeText(HResult code);

// Throws for a failure status; the silent-abort code becomes the silent kind.
void OleCheck(const Status& status);

}  // namespace browser
