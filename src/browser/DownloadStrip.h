// The pane's downloads at its bottom edge: one row for each, with its
// progress and a way to cancel while it runs, and its last word (saved where,
// cancelled, or why it failed) for a few seconds, longer while the pointer
// rests on it, or until the person closes the row. Three rows at most stand
// at once; a download beyond them waits for a row's place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include "browser/Component.h"

namespace browser {

// How long a finished row stays once the pointer is not on it.
constexpr unsigned kFinishedRowMs = 5000;

class DownloadStrip : public Gtk::Box {
 public:
  explicit DownloadStrip(Component& component);
  ~DownloadStrip() override;

  void Show(const DownloadState& state);

  // Progress is drawn this often at most; the latest always is, in the end.
  static constexpr unsigned kProgressEveryMs = 100;

 private:
  struct Row {
    ~Row() { later.disconnect(); }
    Gtk::EventBox frame;  // hears the pointer come and go
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label text;
    Gtk::ProgressBar bar;
    Gtk::Button cancel;
    Gtk::Button close;
    bool finished = false;
    bool pointed = false;  // the pointer is on the row
    sigc::connection expiry;
    gint64 drawn = 0;  // when progress was last drawn
    DownloadState latest;
    sigc::connection later;  // draws the latest progress once its time has come
  };

  Row& RowFor(std::uint64_t id);
  void Draw(Row& row, const DownloadState& state);
  void Close(std::uint64_t id);
  void Expire(std::uint64_t id);  // a finished row's time starts again
  void Arrange();                 // the oldest rows, up to three, are shown

  Component& component_;
  std::map<std::uint64_t, std::unique_ptr<Row>> rows_;
};

}  // namespace browser
