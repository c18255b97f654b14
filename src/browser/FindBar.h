// The pane's find bar, at its top edge above the page: finds as the person
// types, steps through the matches and says how many there are.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>

#include "browser/Component.h"

namespace browser {

class FindBar : public Gtk::SearchBar {
 public:
  explicit FindBar(Component& component);

  // Shows the bar with the entry focused and its text selected, searching
  // again for what it holds.
  void Open();
  // Hides the bar, drops the highlights and gives the focus back to the page.
  void Close();
  bool IsOpen() const { return get_search_mode(); }
  // Open with something to look for.
  bool Searching() const { return IsOpen() && !entry_.get_text().empty(); }
  void Next();
  void Previous();

 private:
  bool OnEntryKey(GdkEventKey* event);
  void OnModeChanged();
  void OnLoading(bool loading);
  void Found(const FindResult& result);

  Component& component_;
  Gtk::Box box_;
  Gtk::SearchEntry entry_;
  Gtk::Box steps_;
  Gtk::Button previous_;
  Gtk::Button next_;
  Gtk::Label count_;
};

}  // namespace browser
