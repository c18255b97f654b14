// Errors as the program raises and reports them: a message, a class name, the
// place it was raised and the error it was raised because of.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace framework {

class Exception : public std::exception, public std::nested_exception {
 public:
  // Raised inside a handler of another error, it records that error as its cause.
  [[gnu::noinline]] explicit Exception(std::string message);

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Where the error was raised: an address in the code that constructed it.
  const void* Address() const noexcept { return address_; }

 private:
  std::string message_;
  const void* address_;
};

// The silent kind: it ends a command without any report.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// Appends "." when the last character's code is above that of ".".
std::string WithFullStop(std::string message);

// The text the loop's error box shows for an error: the innermost message of
// its chain unless that one is empty, then the full-stop rule.
std::string ReportText(std::exception_ptr error);

// True for errors that are never reported.
bool IsSilent(std::exception_ptr error);

// The demangled class name of an error.
std::string ClassName(std::exception_ptr error);

// "Exception %s in module %s at %p.\r\n%s%s\r\n" for an error that ended start-up.
std::string FatalText(std::exception_ptr error);

// Parts of FatalText, apart so that they can be checked on their own.
std::string FormatFatal(const std::string& class_name, const std::string& module,
                        std::uintptr_t offset, const std::string& message);

}  // namespace framework
