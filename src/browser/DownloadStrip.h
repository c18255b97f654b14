// The pane's downloads at its bottom edge: one row for each, with its
// progress and a way to cancel while it runs, and its last word (saved where,
// cancelled, or why it failed) until the person closes the row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include "browser/Component.h"

namespace browser {

class DownloadStrip : public Gtk::Box {
 public:
  explicit DownloadStrip(Component& component);

  void Show(const DownloadState& state);

 private:
  struct Row {
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label text;
    Gtk::ProgressBar bar;
    Gtk::Button cancel;
    Gtk::Button close;
  };

  Row& RowFor(std::uint64_t id);
  void Close(std::uint64_t id);

  Component& component_;
  std::map<std::uint64_t, std::unique_ptr<Row>> rows_;
};

}  // namespace browser
