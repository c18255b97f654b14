// The pane's one-line status at its bottom edge: where a hovered link goes,
// and for a few seconds which page the pane now shows and how it came.
#pragma once

#include <string>

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include "browser/Component.h"

namespace browser {

class StatusLine : public Gtk::Label {
 public:
  StatusLine();
  ~StatusLine() override;

  void Hover(const std::string& target);  // "" when the pointer left the link
  void Committed(const browser::Committed& page);
  void Notice(const std::string& text);  // shown for a few seconds

 private:
  void Refresh();

  std::string hovered_;
  std::string message_;  // the timed line, until it expires
  sigc::connection expiry_;
};

}  // namespace browser
