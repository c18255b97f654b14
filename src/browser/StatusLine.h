// The pane's one-line status at its bottom edge: where a hovered link goes,
// and for a few seconds which page the pane now shows and how it came.
#pragma once

#include <string>

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include "browser/Component.h"

namespace browser {

// What a load changes on the pane's overlays waits this long: a change drawn
// while a quick page's first frame is on its way makes that frame wait for
// the toolkit's next one (some 8 ms on average).
constexpr unsigned kOverlaySettleMs = 150;

class StatusLine : public Gtk::Label {
 public:
  StatusLine();
  ~StatusLine() override;

  void Hover(const std::string& target);  // "" when the pointer left the link
  void Committed(const browser::Committed& page);
  void Notice(const std::string& text);  // shown for a few seconds
  // The page's address, while it is worth showing ("" when not): under the
  // others, for as long as it is set.
  void Place(const std::string& page);

 private:
  void Show(const std::string& text);
  void Refresh();

  std::string hovered_;
  std::string message_;  // the timed line, until it expires
  std::string place_;
  sigc::connection expiry_;
  sigc::connection pending_;  // the committed page, until it settles
};

}  // namespace browser
