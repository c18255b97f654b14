// Errors as the program raises and reports them: a message, a class name, the
// place it was raised and, for an error raised because of another, that other.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace framework {

// An error raised because of another carries it explicitly: raise it with
// std::throw_with_nested. One raised while another is merely being handled
// stands alone.
class Exception : public std::exception {
 public:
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

// The message of an error of a library whose errors are not std::exception;
// nothing when the error is not one of its kinds.
using MessageReader = std::optional<std::string> (*)(std::exception_ptr error);

// The reports ask `reader` for errors they do not know themselves.
void SetMessageReader(MessageReader reader);

// Appends "." when the last character's code is above that of ".".
std::string WithFullStop(std::string message);

// The message an error carries itself, without its chain.
std::string OwnMessage(std::exception_ptr error);

// The text the loop's error box shows for an error: the innermost message of
// its chain unless that one is empty, then the full-stop rule.
std::string ReportText(std::exception_ptr error);

// True for errors that are never reported.
bool IsSilent(std::exception_ptr error);

// The demangled class name of an error.
std::string ClassName(std::exception_ptr error);

// "Exception %s in module %s at %p.\r\n%s%s\r\n" for an error that ended
// start-up; `executable` is the module of the main program's own code.
std::string FatalText(std::exception_ptr error, const std::string& executable);

// Parts of FatalText, apart so that they can be checked on their own.
std::string FormatFatal(const std::string& class_name, const std::string& module,
                        std::uintptr_t offset, const std::string& message);

}  // namespace framework
