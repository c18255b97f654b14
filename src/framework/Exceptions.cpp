#include "framework/Exceptions.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <glib.h>

namespace framework {

Exception::Exception(std::string message)
    : message_(std::move(message)),
      address_(__builtin_extract_return_addr(__builtin_return_address(0))) {}

std::string WithFullStop(std::string message) {
  if (!message.empty()) {
    // The code of the last character, not of its last UTF-8 byte.
    const char* last = g_utf8_find_prev_char(message.c_str(), message.c_str() + message.size());
    gunichar code =
        last ? g_utf8_get_char_validated(last, -1) : static_cast<unsigned char>(message.back());
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2))
      code = static_cast<unsigned char>(message.back());
    if (code > '.') message += '.';
  }
  return message;
}

namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? text.get() : name;
}

// The message an error carries by itself, without its chain.
std::string OwnMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

std::exception_ptr Cause(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception& e) {
    return e.nested_ptr();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::string ReportText(std::exception_ptr error) {
  std::exception_ptr innermost = error;
  for (auto cause = Cause(error); cause; cause = Cause(cause)) innermost = cause;
  std::string message = OwnMessage(innermost);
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
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangle(type->name()) : "unknown";
  }
}

std::string FormatFatal(const std::string& class_name, const std::string& module,
                        std::uintptr_t offset, const std::string& message) {
  const bool add_stop = !message.empty() && message.back() != '.';
  char address[2 * sizeof(void*) + 1];
  std::snprintf(address, sizeof address, "%0*" G_GINTPTR_MODIFIER "X",
                static_cast<int>(2 * sizeof(void*)), static_cast<guintptr>(offset));
  return "Exception " + class_name + " in module " + module + " at " + address + ".\r\n" + message +
         (add_stop ? "." : "") + "\r\n";
}

std::string FatalText(std::exception_ptr error) {
  const void* address = nullptr;
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    address = e.Address();
    message = e.Message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  std::string module;
  std::uintptr_t offset = 0;
  Dl_info info{};
  if (address && dladdr(address, &info) && info.dli_fname) {
    module = info.dli_fname;
    offset = reinterpret_cast<std::uintptr_t>(address) -
             reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  if (module.empty()) {
    // The main program's own map has no name; it is the executable.
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    module = exe ? exe : g_get_prgname() ? g_get_prgname() : "";
    g_free(exe);
  }
  gchar* base = g_path_get_basename(module.c_str());
  module = base;
  g_free(base);
  return FormatFatal(ClassName(error), module, offset, message);
}

}  // namespace framework
