// What the pane needs of the engine behind it: four operations, each answering
// with a status code and, on failure, a description of its own.
#pragma once

#include <memory>
#include <string>

#include <gtkmm/widget.h>

#include "browser/Status.h"
#include "browser/WideString.h"

namespace browser {

class Component {
 public:
  virtual ~Component() = default;
  // The widget that shows the pages; the pane packs it.
  virtual Gtk::Widget& View() = 0;
  virtual Status Navigate(const WideString& address) = 0;
  virtual Status GoBack() = 0;
  virtual Status GoForward() = 0;
  virtual Status Refresh() = 0;
};

// Made by the engine the program is linked with; throws when it cannot be made.
std::unique_ptr<Component> CreateComponent();

}  // namespace browser
