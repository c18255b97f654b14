/*
 * Joins a search entry, two step buttons and a match count to the component's search. Typing and
 * finished loads start a search, Enter and the buttons step through it, and the answers come back
 * through signal_found to Found, which sets the count, the error look and the buttons. Open and
 * Close only switch the search mode or the focus: the clean-up hangs on the mode's change, so it
 * runs however the bar gets closed.
 */
#include "browser/FindBar.h"

#include <glib/gi18n.h>

#include <memory>

#include "framework/GLibMemory.h"

namespace browser {

namespace {

// `keys` goes into the tooltip alone, as in "Next match (Enter)". The button takes no focus, so a
// click leaves the keyboard with the entry.
void StepButton(Gtk::Button& button, const char* icon, const char* name, const char* keys) {
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.set_tooltip_text(std::string(name) + " (" + keys + ")");
  button.get_accessible()->set_name(name);
  button.set_can_focus(false);
}

// The search bar's own close button shows an icon alone: give it a name that
// a screen reader can say.
void NameCloseButton(GtkWidget* widget, gpointer) {
  if (GTK_IS_BUTTON(widget))
    atk_object_set_name(gtk_widget_get_accessible(widget), _("Close"));
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), NameCloseButton, nullptr);
}

}  // namespace

FindBar::FindBar(Component& component)
    : component_(component),
      box_(Gtk::ORIENTATION_HORIZONTAL, 6),
      steps_(Gtk::ORIENTATION_HORIZONTAL) {
  get_style_context()->add_class("pane-find");
  entry_.set_width_chars(28);
  entry_.set_placeholder_text(_("Find in page"));
  entry_.get_accessible()->set_name(_("Find in page"));
  StepButton(previous_, "go-up-symbolic", _("Previous match"), _("Shift+Enter"));
  StepButton(next_, "go-down-symbolic", _("Next match"), _("Enter"));
  steps_.get_style_context()->add_class("linked");
  steps_.pack_start(previous_);
  steps_.pack_start(next_);
  count_.get_style_context()->add_class("dim-label");
  box_.pack_start(entry_);
  box_.pack_start(steps_);
  box_.pack_start(count_);
  box_.show_all();
  set_show_close_button(true);
  // Before our own box goes in, the only button inside is the bar's own.
  gtk_container_forall(GTK_CONTAINER(gobj()), NameCloseButton, nullptr);
  add(box_);
  // The entry sits inside box_, not directly in the bar, so the bar has to be told which entry it
  // manages.
  connect_entry(entry_);

  entry_.signal_search_changed().connect([this] { component_.Find(entry_.get_text()); });
  // `false` runs OnEntryKey before the entry's own handler, so Enter is taken first.
  entry_.signal_key_press_event().connect(sigc::mem_fun(*this, &FindBar::OnEntryKey), false);
  entry_.signal_next_match().connect(sigc::mem_fun(*this, &FindBar::Next));
  entry_.signal_previous_match().connect(sigc::mem_fun(*this, &FindBar::Previous));
  previous_.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Previous));
  next_.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Next));
  property_search_mode_enabled().signal_changed().connect(
      sigc::mem_fun(*this, &FindBar::OnModeChanged));
  component_.signal_found.connect(sigc::mem_fun(*this, &FindBar::Found));
  component_.signal_loading.connect(sigc::mem_fun(*this, &FindBar::OnLoading));
  // An empty result matches the still empty entry, which gives the bar its starting look.
  Found({});
}

void FindBar::Open() {
  if (IsOpen()) {
    entry_.grab_focus();  // selects what it holds, ready to be typed over
    return;
  }
  set_search_mode(true);
}

void FindBar::Close() {
  set_search_mode(false);
}

void FindBar::Next() {
  if (Searching()) component_.FindNext();
}

void FindBar::Previous() {
  if (Searching()) component_.FindPrevious();
}

bool FindBar::OnEntryKey(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Only Shift is looked at: Ctrl+Enter steps forward like plain Enter.
      if (event->state & GDK_SHIFT_MASK)
        Previous();
      else
        Next();
      return true;
    default:
      return false;
  }
}

// A page loaded while the bar is open is searched too.
void FindBar::OnLoading(bool loading) {
  if (!loading && Searching()) component_.Find(entry_.get_text());
}

// Closing empties the entry (the search bar's way), which ends the search.
void FindBar::OnModeChanged() {
  if (IsOpen()) return;
  component_.FindFinish();
  // An empty result passes Found's check only once the entry is empty.
  Found({});
  component_.View().grab_focus();
}

// For the text "cat", 0 matches give the error look and "No matches"; 5 matches with current 2
// give "2 of 5"; 5 with current 0, no match being singled out, give "5 matches".
void FindBar::Found(const FindResult& result) {
  if (result.text != entry_.get_text().raw()) return;  // an answer to an older search
  auto style = entry_.get_style_context();
  const bool none = !result.text.empty() && result.matches == 0;
  if (none)
    style->add_class("error");
  else
    style->remove_class("error");
  previous_.set_sensitive(result.matches > 0);
  next_.set_sensitive(result.matches > 0);
  if (result.text.empty())
    count_.set_text("");
  else if (none)
    count_.set_text(_("No matches"));
  else if (result.current)
    count_.set_text(framework::Printf(_("%u of %u"), result.current, result.matches));
  else
    count_.set_text(
        framework::Printf(ngettext("%u match", "%u matches", result.matches), result.matches));
}

}  // namespace browser
