// Where the toolkit's file dialogs that a page opens begin: a print to file
// suggests the page's title in the person's Documents folder, an upload
// starts in the home. Neither remembers anything.
#include <glib/gi18n.h>

#include <string>
#include <vector>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

// The configured folder may have been deleted since, so it must exist to be used; otherwise the
// home is returned.
std::string DocumentsFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

// A title as a file's name: no folder separators, no dot to hide it.
std::string FileName(const char* title) {
  // A page without a title gives an empty name, which the caller has to check for.
  std::string name = title ? title : "";
  // Where char is signed, the bytes of UTF-8 letters are negative: the test for c > 0 keeps them
  // from being blanked.
  for (char& c : name)
    if (c == '/' || (c > 0 && c < ' ')) c = ' ';
  // "..a/b " is "..a b " by now: first is 2, last is 4, and "a b" remains. A title of dots and
  // spaces alone gives an empty name.
  const auto first = name.find_first_not_of(" .");
  const auto last = name.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

// Runs once the person has answered, and gives up both references held for the wait: the
// request's, taken at the connect, and the dialog's, from its creation.
void OnChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // These pointers borrow the strings of the list, which is therefore freed only after the
    // engine has been given them. The engine expects a null at the end.
    std::vector<const gchar*> names;
    for (GSList* f = files; f; f = f->next) names.push_back(static_cast<const gchar*>(f->data));
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

}  // namespace

void WebKitComponent::ConnectFiles() {
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
}

void WebKitComponent::SuggestPrintFile(WebKitPrintOperation* print) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, DocumentsFolder().c_str());
  const std::string name = FileName(webkit_web_view_get_title(view_));
  // With no usable title the name is left unset, so the toolkit picks its own.
  if (!name.empty())
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
  webkit_print_operation_set_print_settings(print, settings);
  g_object_unref(settings);
}

// The engine's own chooser starts where the program was started.
gboolean WebKitComponent::OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                        gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const bool many = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        many ? _("Select Files") : _("Select File"), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), many);
    // Null when the page accepts every type; the filter belongs to the request and is not released
    // here.
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
      gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    // The dialog is answered after this handler has returned, so the request needs a reference of
    // its own until OnChosen.
    g_signal_connect(dialog, "response", G_CALLBACK(OnChosen), g_object_ref(request));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;
  });
}

}  // namespace browser
