// Printing: the print dialog for the person's Ctrl+P or menu, and for a
// page's print() only right after the person clicked or typed in it. One
// dialog at a time, and never modal: the window goes on while it is open, and
// its close button closes it too.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "browser/Component.h"

namespace browser {

class Printing {
 public:
  Printing(WebKitWebView* view, Report report);
  ~Printing();
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

  // The person asked: the dialog for the page on screen.
  void Print();

  // Readies each operation before its dialog: where a print to file goes.
  std::function<void(WebKitPrintOperation*)> prepare;

  // A page's print() counts as the person's this long after their click or key.
  static constexpr gint64 kActionUs = 2 * G_USEC_PER_SEC;

 private:
  static gboolean OnPrintRequested(WebKitWebView* view, WebKitPrintOperation* print, gpointer self);
  static gboolean OnAction(GtkWidget* view, GdkEvent* event, gpointer self);
  static void OnResponse(GtkDialog* dialog, gint response, gpointer self);
  void Ask(WebKitPrintOperation* print);

  WebKitWebView* view_;
  Report report_;
  gint64 acted_at_ = 0;                    // the person's last click or key in the page
  GtkWidget* dialog_ = nullptr;            // the open dialog
  WebKitPrintOperation* print_ = nullptr;  // what it prints, once answered
};

}  // namespace browser
