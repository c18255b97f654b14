// What an operation of the component answers: a status code and, on
// failure, a description in the component's own words.
#pragma once

#include <cstdint>
#include <string>

namespace browser {

using HResult = std::uint32_t;

constexpr HResult S_OK = 0;
constexpr HResult E_FAIL = 0x80004005;
constexpr HResult E_INVALIDARG = 0x80070057;
constexpr HResult E_ABORT_SILENT = 0xA0004004;  // the framework's silent abort

struct Status {
  HResult code = S_OK;
  std::string description;  // UTF-8

  bool Failed() const { return (code & 0x80000000u) != 0; }
};

}  // namespace browser
