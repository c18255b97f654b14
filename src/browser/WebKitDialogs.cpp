// The dialogs a page's script opens: alert, confirm, prompt and "leave this
// page?". While one waits for the person, the page's process waits with it:
// the engine then calls the process unresponsive, but it is not stuck, and it
// must not be ended for it. The engine draws the dialog over the page; the
// component follows it from the moment it is drawn until it goes, so that it
// can close it when the person goes elsewhere and never leaves it over another
// page.
#include <algorithm>
#include <vector>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

std::vector<GtkWidget*> Children(WebKitWebView* view) {
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer list) {
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &children);
  return children;
}

}  // namespace

void WebKitComponent::ConnectDialogs() {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
}

bool WebKitComponent::DialogAsksToLeave() const {
  return dialog_ && webkit_script_dialog_get_dialog_type(dialog_) ==
                        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
}

void WebKitComponent::CloseDialog() {
  if (GtkWidget* widget = std::exchange(dialog_widget_, nullptr)) {
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
  }
  if (WebKitScriptDialog* dialog = std::exchange(dialog_, nullptr)) {
    // The page hears what a dismissal says: no confirmation, no text.
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
}

// The engine's own drawing is kept; which widget it is shows in the child it
// adds to the view.
gboolean WebKitComponent::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                         gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    self->CloseDialog();
    const std::vector<GtkWidget*> before = Children(view);
    const gboolean handled = WEBKIT_WEB_VIEW_GET_CLASS(view)->script_dialog(view, dialog);
    for (GtkWidget* child : Children(view)) {
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      self->dialog_widget_ = child;
      self->dialog_ = webkit_script_dialog_ref(dialog);
      g_signal_connect(child, "destroy", G_CALLBACK(OnDialogGone), self);
      break;
    }
    return handled;
  });
}

// The person answered.
void WebKitComponent::OnDialogGone(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    self->dialog_widget_ = nullptr;
    // "Leave this page?" answered either way: the request that asked it is
    // settled, by the person, and never sent again.
    if (self->DialogAsksToLeave()) self->pending_ = nullptr;
    if (WebKitScriptDialog* dialog = std::exchange(self->dialog_, nullptr))
      webkit_script_dialog_unref(dialog);
  });
}

}  // namespace browser
