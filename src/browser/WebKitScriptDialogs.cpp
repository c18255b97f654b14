#include "browser/WebKitScriptDialogs.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <utility>
#include <vector>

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

ScriptDialogs::ScriptDialogs(WebKitWebView* view, Report report)
    : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
}

ScriptDialogs::~ScriptDialogs() {
  Close();
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool ScriptDialogs::AsksToLeave() const {
  return dialog_ && webkit_script_dialog_get_dialog_type(dialog_) ==
                        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
}

void ScriptDialogs::Close() {
  if (GtkWidget* widget = std::exchange(widget_, nullptr)) {
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
  }
  if (WebKitScriptDialog* dialog = std::exchange(dialog_, nullptr)) {
    // The page hears what a dismissal says: no confirmation, no text.
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
}

void ScriptDialogs::NewPage() {
  in_a_row_ = 0;
  silenced_ = false;
}

// The engine's own drawing is kept; which widget it is shows in the child it
// adds to the view. A dialog that is not shown is answered as a dismissal
// when the handler returns without holding it.
gboolean ScriptDialogs::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                       gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    self->Close();
    // "Leave this page?" is the person's to answer, always.
    if (webkit_script_dialog_get_dialog_type(dialog) !=
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      if (self->leaving && self->leaving()) {
        self->signal_in_the_way.emit();
        return TRUE;
      }
      const gint64 now = g_get_monotonic_time();
      self->in_a_row_ = now - self->answered_at_ < kInARowUs ? self->in_a_row_ + 1 : 1;
      if (self->silenced_) return TRUE;
      if (self->in_a_row_ > kInARow) {
        self->silenced_ = true;
        self->signal_notice.emit(
            _("The page kept opening dialogs: no more of them are shown on this page"));
        return TRUE;
      }
    }
    const std::vector<GtkWidget*> before = Children(view);
    const gboolean handled = WEBKIT_WEB_VIEW_GET_CLASS(view)->script_dialog(view, dialog);
    for (GtkWidget* child : Children(view)) {
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      self->widget_ = child;
      self->dialog_ = webkit_script_dialog_ref(dialog);
      g_signal_connect(child, "destroy", G_CALLBACK(OnGone), self);
      break;
    }
    return handled;
  });
}

// The person answered.
void ScriptDialogs::OnGone(GtkWidget*, gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  Guarded(self->report_, [&] {
    self->widget_ = nullptr;
    self->answered_at_ = g_get_monotonic_time();
    const bool leave = self->AsksToLeave();
    if (WebKitScriptDialog* dialog = std::exchange(self->dialog_, nullptr))
      webkit_script_dialog_unref(dialog);
    if (leave) self->signal_leave_answered.emit();
  });
}

}  // namespace browser
