// What the pane needs of the engine behind it: four operations, each answering
// with a status code and, on failure, a description of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtkmm/widget.h>

namespace browser {

using HResult = std::uint32_t;

constexpr HResult S_OK = 0;
constexpr HResult E_FAIL = 0x80004005;
constexpr HResult E_INVALIDARG = 0x80070057;
constexpr HResult E_ABORT_SILENT = 0xA0004004;  // the framework's silent abort

struct Status {
  HResult code = S_OK;
  std::string description;  // the component's own words for a failure, UTF-8

  bool Failed() const { return (code & 0x80000000u) != 0; }
};

class Component {
 public:
  virtual ~Component() = default;
  // The widget that shows the pages; the pane packs it.
  virtual Gtk::Widget& View() = 0;
  virtual Status Navigate(const std::u16string& address) = 0;
  virtual Status GoBack() = 0;
  virtual Status GoForward() = 0;
  virtual Status Refresh() = 0;
};

// Made by the engine the program is linked with; throws when it cannot be made.
std::unique_ptr<Component> CreateComponent();

}  // namespace browser
