#include "browser/WebKitPrinting.h"

#include <glib/gi18n.h>
#include <gtk/gtkunixprint.h>

#include <utility>

#include "framework/Exceptions.h"
#include "framework/GLibMemory.h"

namespace browser {

Printing::Printing(WebKitWebView* view, Report report) : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "print", G_CALLBACK(OnPrintRequested), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnAction), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnAction), this);
}

Printing::~Printing() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (dialog_) gtk_widget_destroy(std::exchange(dialog_, nullptr));
  if (print_) g_object_unref(std::exchange(print_, nullptr));
}

gboolean Printing::OnAction(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Printing*>(data)->acted_at_ = g_get_monotonic_time();
  return FALSE;
}

void Printing::Print() {
  // Nothing loaded yet: nothing to print.
  if (!webkit_web_view_get_uri(view_)) return;
  WebKitPrintOperation* print = webkit_print_operation_new(view_);
  Ask(print);
  g_object_unref(print);
}

// The engine's own dialog would be modal over the whole window, again and
// again for a page that calls print() in a loop: this one answers instead.
gboolean Printing::OnPrintRequested(WebKitWebView* view, WebKitPrintOperation*, gpointer data) {
  auto* self = static_cast<Printing*>(data);
  Guarded(self->report_, [&] {
    // Once for each click or key of the person's, never of the page's own
    // accord, and never over a dialog that is open already.
    if (g_get_monotonic_time() - std::exchange(self->acted_at_, 0) > kActionUs || self->dialog_)
      return;
    // The engine's operation for the page waits on it; one of ours does not.
    WebKitPrintOperation* print = webkit_print_operation_new(view);
    self->Ask(print);
    g_object_unref(print);
  });
  return TRUE;
}

void Printing::Ask(WebKitPrintOperation* print) {
  if (dialog_) {
    gtk_window_present(GTK_WINDOW(dialog_));
    return;
  }
  if (prepare) prepare(print);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  GtkWindow* window = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  dialog_ = gtk_print_unix_dialog_new(_("Print"), window);
  auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(print))
    gtk_print_unix_dialog_set_settings(dialog, settings);
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(print))
    gtk_print_unix_dialog_set_page_setup(dialog, setup);
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog,
      GtkPrintCapabilities(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_PAGE_SET |
                           GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                           GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE));
  gtk_window_set_modal(GTK_WINDOW(dialog_), FALSE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
  print_ = WEBKIT_PRINT_OPERATION(g_object_ref(print));
  g_signal_connect(dialog_, "response", G_CALLBACK(OnResponse), this);
  // Gone with the window, too.
  g_signal_connect(dialog_, "destroy", G_CALLBACK(gtk_widget_destroyed), &dialog_);
  gtk_widget_show(dialog_);
}

// Printing goes on after the dialog closes, and may outlive the pane: the
// operation keeps itself and a copy of the report until it finishes.
void Printing::OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<Printing*>(data);
  Guarded(self->report_, [&] {
    WebKitPrintOperation* print = std::exchange(self->print_, nullptr);
    if (response == GTK_RESPONSE_OK && print) {
      auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
      GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
      if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog))
        gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
      webkit_print_operation_set_print_settings(print, settings);
      g_object_unref(settings);
      webkit_print_operation_set_page_setup(print,
                                            gtk_print_unix_dialog_get_page_setup(unix_dialog));
      g_signal_connect_data(
          print, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
            Guarded(*static_cast<Report*>(data), [&] {
              throw framework::Exception(
                  framework::Printf(_("The page could not be printed: %s"), error->message));
            });
          }),
          new Report(self->report_),
          +[](gpointer data, GClosure*) { delete static_cast<Report*>(data); }, GConnectFlags{});
      g_signal_connect(
          print, "finished",
          G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
      gtk_widget_destroy(std::exchange(self->dialog_, nullptr));
      webkit_print_operation_print(print);
      return;
    }
    if (print) g_object_unref(print);
    gtk_widget_destroy(std::exchange(self->dialog_, nullptr));
  });
}

}  // namespace browser
