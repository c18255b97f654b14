/*
 * Turns a caught error into the text of a report. ReportText gives the message of the innermost
 * cause, while FatalText joins the class, module, code offset and message of the outer error. The
 * helpers rethrow the pointer they are given and let the catch clauses sort it by type, so it must
 * not be null. Errors outside std::exception get their words from the reader set with
 * SetMessageReader; until one is set, their message is empty.
 */
#include "framework/Exceptions.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "framework/GLibMemory.h"

namespace framework {

namespace {

MessageReader g_reader = nullptr;

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  std::string demangled = status == 0 && text ? text.get() : name;
  // std::throw_with_nested raises a class of the library's own around the
  // error; the report names the error itself.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (demangled.starts_with(wrapper) && demangled.ends_with('>'))
    demangled = demangled.substr(wrapper.size(), demangled.size() - wrapper.size() - 1);
  return demangled;
}

std::exception_ptr Cause(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception& e) {
    // Null when the error was raised with no other in flight, which ends the walk in ReportText.
    return e.nested_ptr();
  } catch (...) {
    return nullptr;
  }
}

// The file of the code at `address`: a shared library by its own name, the
// main program (whose map has no name) by `executable`.
std::string ModuleOf(const void* address, const std::string& executable, std::uintptr_t& offset) {
  Dl_info info{};
  link_map* map = nullptr;
  offset = 0;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
    return executable;
  // Counted from where the module is loaded, so the number stays the same when the load address
  // changes: 0x7f0000001234 in a module at 0x7f0000000000 gives 0x1234.
  offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return map && map->l_name && map->l_name[0] ? map->l_name : executable;
}

}  // namespace

// The return address lies in the code that called this constructor; FatalText later looks up its
// module.
Exception::Exception(std::string message)
    : message_(std::move(message)),
      address_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

void SetMessageReader(MessageReader reader) {
  g_reader = reader;
}

std::string WithFullStop(std::string message) {
  if (!message.empty()) {
    // The code of the last character, not of its last UTF-8 byte.
    const char* last = g_utf8_find_prev_char(message.c_str(), message.c_str() + message.size());
    gunichar code =
        last ? g_utf8_get_char_validated(last, -1) : static_cast<unsigned char>(message.back());
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2))
      code = static_cast<unsigned char>(message.back());
    // Compares character codes: "Failed" gains a stop, while "Failed)" stays as it is, since ')'
    // is 41 and '.' is 46.
    if (code > '.') message += '.';
  }
  return message;
}

std::string OwnMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    std::optional<std::string> message = g_reader ? g_reader(error) : std::nullopt;
    return message.value_or("");
  }
}

std::string ReportText(std::exception_ptr error) {
  std::exception_ptr innermost = error;
  for (auto cause = Cause(error); cause; cause = Cause(cause)) innermost = cause;
  std::string message = OwnMessage(innermost);
  // A cause without words falls back to the outermost error, not to one in between.
  if (message.empty()) message = OwnMessage(error);
  return WithFullStop(std::move(message));
}

bool IsSilent(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string ClassName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return Demangle(typeid(e).name());
  } catch (...) {
    // Such a type has no common base to ask, so the C++ runtime names the error being handled;
    // this works only inside the catch block.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangle(type->name()) : "unknown";
  }
}

std::string FormatFatal(const std::string& class_name, const std::string& module,
                        std::uintptr_t offset, const std::string& message) {
  const bool add_stop = !message.empty() && message.back() != '.';
  // Two hex digits for each byte and the closing null: 17 characters with 8-byte pointers, where
  // 0x1234 prints as 0000000000001234.
  char address[2 * sizeof(void*) + 1];
  std::snprintf(address, sizeof address, "%0*" G_GINTPTR_MODIFIER "X",
                static_cast<int>(2 * sizeof(void*)), static_cast<guintptr>(offset));
  return "Exception " + class_name + " in module " + module + " at " + address + ".\r\n" + message +
         (add_stop ? "." : "") + "\r\n";
}

std::string FatalText(std::exception_ptr error, const std::string& executable) {
  const void* address = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    address = e.Address();
  } catch (...) {
  }
  // Only an Exception carries an address; for other errors it stays null, and ModuleOf then
  // answers with the executable and offset 0.
  std::uintptr_t offset = 0;
  const std::string module = ModuleOf(address, executable, offset);
  return FormatFatal(ClassName(error), GChars(g_filename_display_basename(module.c_str())).get(),
                     offset, OwnMessage(error));
}

}  // namespace framework
