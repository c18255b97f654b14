// The dialogs a page's script opens: alert, confirm, prompt and "leave this
// page?". While one waits for the person, the page's process waits with it:
// the engine then calls the process unresponsive, but it is not stuck, and it
// must not be ended for it. The engine draws the dialog over the page; this
// follows it from the moment it is drawn until it goes, so that the component
// can close it when the person goes elsewhere and never leaves it over
// another page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include <sigc++/signal.h>

#include "browser/Component.h"

namespace browser {

class ScriptDialogs {
 public:
  ScriptDialogs(WebKitWebView* view, Report report);
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  bool Open() const { return widget_ != nullptr; }
  bool AsksToLeave() const;
  // Answers the open dialog as a dismissal and takes it off the pane.
  void Close();
  // A new page: its dialogs are shown again.
  void NewPage();

  // True while the person has asked to go elsewhere: a dialog then is only
  // in the way, and is dismissed unseen.
  std::function<bool()> leaving;

  // "Leave this page?" was answered by the person, either way.
  sigc::signal<void()> signal_leave_answered;
  // The page opened a dialog after the person asked to go elsewhere: it is
  // in a loop that only the end of its process ends.
  sigc::signal<void()> signal_in_the_way;
  sigc::signal<void(const std::string&)> signal_notice;

  // Dialogs that come this soon after the one before are in a row; after a
  // few in a row, the page's dialogs are no longer shown.
  static constexpr gint64 kInARowUs = G_USEC_PER_SEC;
  static constexpr unsigned kInARow = 3;

 private:
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void OnGone(GtkWidget* widget, gpointer self);

  WebKitWebView* view_;
  Report report_;
  WebKitScriptDialog* dialog_ = nullptr;  // the page's open dialog, held while it is on screen
  GtkWidget* widget_ = nullptr;           // the engine's drawing of it over the page
  gint64 answered_at_ = 0;                // when the last dialog went
  unsigned in_a_row_ = 0;
  bool silenced_ = false;  // this page's dialogs are dismissed unseen
};

}  // namespace browser
