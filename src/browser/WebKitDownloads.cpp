// Downloads: what the engine cannot show, or what the menu saves. The person
// chooses where with the toolkit's file chooser; the pane hears how it goes;
// a download that does not end saved leaves no file behind.
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <cerrno>

#include <memory>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

constexpr const char* kDownloadKey = "bongeszo-download";
constexpr gint64 kProgressEvery = G_USEC_PER_SEC / 10;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Where the chooser opens: the person's Downloads folder, else their home.
std::string StartFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

std::string Displayed(const std::string& path) {
  return GText(g_filename_display_name(path.c_str())).get();
}

bool Says(const std::string& message, int error) {
  return message.find(g_strerror(error)) != std::string::npos;
}

// Why writing failed, in words a person can act on. The engine passes the
// system's words for the cause in its message.
std::string WriteFailure(const std::string& path, const GError* error) {
  const std::string why = error && error->message ? error->message : "";
  GText folder(g_path_get_dirname(path.c_str()));
  if (Says(why, ENOSPC) || Says(why, EDQUOT)) return _("the disk is full");
  if (Says(why, EACCES) || Says(why, EPERM) || Says(why, EROFS))
    return Glib::ustring::compose(_("the folder %1 cannot be written to"), Displayed(folder.get()));
  struct statvfs space {};
  if (statvfs(folder.get(), &space) == 0 && space.f_blocks > 0 && space.f_bavail == 0)
    return _("the disk is full");
  return why.empty() ? std::string(_("the file could not be written")) : why;
}

// Fewer bytes than the server announced, where it sent them as they are.
bool Truncated(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  if (!announced) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
  return webkit_download_get_received_data_length(download) < announced;
}

}  // namespace

// What the component knows of one download, kept on the engine's object.
struct WebKitComponent::Download {
  std::uint64_t id = 0;
  std::string path;      // the chosen file, in the file system's encoding
  bool created = false;  // the engine made the file: it is ours to remove if the download fails
  bool failed = false;
  bool declined = false;  // the person closed the chooser: nothing more to say
  GtkWidget* chooser = nullptr;
  gint64 reported = 0;  // when progress was last told
  DownloadState state;

  ~Download() {
    if (chooser) gtk_widget_destroy(chooser);
  }
};

WebKitComponent::Download* WebKitComponent::StateOf(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

void WebKitComponent::ConnectDownloads() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
}

// A page the engine cannot show is saved, as the person expects of a link to a file.
gboolean WebKitComponent::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return self->Guarded([&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        webkit_response_policy_decision_is_mime_type_supported(response))
      return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
  });
}

void WebKitComponent::OnDownloadStarted(WebKitDownload* download) {
  Guarded([&] {
    auto* state = new Download;
    state->id = state->state.id = next_download_++;
    g_object_set_data_full(G_OBJECT(download), kDownloadKey, state,
                           [](gpointer p) { delete static_cast<Download*>(p); });
    downloads_[state->id] = WEBKIT_DOWNLOAD(g_object_ref(download));
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), this);
    g_signal_connect(download, "created-destination", G_CALLBACK(OnCreatedDestination), this);
    g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(OnDownloadProgress), this);
    g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), this);
    g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), this);
  });
}

void WebKitComponent::CancelDownload(std::uint64_t id) {
  if (auto found = downloads_.find(id); found != downloads_.end())
    webkit_download_cancel(found->second);
}

// The engine waits for the destination until the chooser answers.
gboolean WebKitComponent::OnDecideDestination(WebKitDownload* download, gchar* suggested,
                                              gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded(
      [&] { self->AskWhereToSave(download, suggested && *suggested ? suggested : _("download")); });
  return TRUE;
}

void WebKitComponent::AskWhereToSave(WebKitDownload* download, const std::string& suggested) {
  Download* state = StateOf(download);
  if (!state) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  // What the person saves is theirs: the toolkit keeps no list of it. Off
  // before the chooser makes the toolkit's list, which would write itself
  // out on the change.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view_));
  gboolean recent = FALSE;
  g_object_get(settings, "gtk-recent-files-enabled", &recent, nullptr);
  if (recent) g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      _("Save File"), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  state->chooser = chooser;
  GtkFileChooser* file = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(file, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(file, TRUE);
  gtk_file_chooser_set_current_folder(file, StartFolder().c_str());
  gtk_file_chooser_set_current_name(file, suggested.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  g_signal_connect(
      chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        auto* download = static_cast<WebKitDownload*>(data);
        WebKitComponent* self = WebKitComponent::Of(webkit_download_get_web_view(download));
        Download* state = StateOf(download);
        if (!self || !state) {
          gtk_widget_destroy(GTK_WIDGET(dialog));
          webkit_download_cancel(download);
          return;
        }
        self->Guarded([&] {
          GText path(response == GTK_RESPONSE_ACCEPT
                         ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                         : nullptr);
          state->chooser = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dialog));
          if (!path) {
            state->declined = true;
            webkit_download_cancel(download);
            return;
          }
          state->path = path.get();
          state->state.file = Displayed(state->path);
          state->state.progress = -1;
          // The chooser asked before overwriting.
          webkit_download_set_allow_overwrite(download, TRUE);
          GText uri(g_filename_to_uri(path.get(), nullptr, nullptr));
          webkit_download_set_destination(download, uri.get());
          self->signal_download.emit(state->state);
        });
      }),
      download);
  gtk_widget_show(chooser);
}

void WebKitComponent::OnCreatedDestination(WebKitDownload* download, gchar*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    if (Download* state = StateOf(download)) state->created = true;
  });
}

void WebKitComponent::OnDownloadProgress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    Download* state = StateOf(download);
    if (!state || state->path.empty()) return;
    const gint64 now = g_get_monotonic_time();
    if (now - state->reported < kProgressEvery) return;
    state->reported = now;
    WebKitURIResponse* response = webkit_download_get_response(download);
    const bool sized = response && webkit_uri_response_get_content_length(response) > 0;
    state->state.progress = sized ? webkit_download_get_estimated_progress(download) : -1;
    state->state.received = webkit_download_get_received_data_length(download);
    self->signal_download.emit(state->state);
  });
}

void WebKitComponent::OnDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    Download* state = StateOf(download);
    if (!state) return;
    state->failed = true;
    if (state->chooser) gtk_widget_destroy(std::exchange(state->chooser, nullptr));
    if (state->state.file.empty())
      state->state.file = webkit_uri_request_get_uri(webkit_download_get_request(download));
    // What the engine began to write is incomplete: it goes.
    if (state->created && !state->path.empty()) g_unlink(state->path.c_str());
    if (state->declined) return;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      state->state.phase = DownloadState::Phase::Cancelled;
    } else {
      state->state.phase = DownloadState::Phase::Failed;
      if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION) ||
          (error && (Says(error->message, ENOSPC) || Says(error->message, EDQUOT))))
        state->state.reason = WriteFailure(state->path, error);
      else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
        state->state.reason = _("the connection was lost");
      else
        state->state.reason = error && error->message ? error->message : _("unknown error");
    }
    self->signal_download.emit(state->state);
  });
}

void WebKitComponent::OnDownloadFinished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    Download* state = StateOf(download);
    if (state && !state->failed && Truncated(download)) {
      // The engine reports a connection closed early as an end.
      state->failed = true;
      g_unlink(state->path.c_str());
      state->state.phase = DownloadState::Phase::Failed;
      state->state.reason = _("the connection was lost");
      self->signal_download.emit(state->state);
    } else if (state && !state->failed) {
      state->state.phase = DownloadState::Phase::Saved;
      state->state.progress = 1;
      state->state.received = webkit_download_get_received_data_length(download);
      self->signal_download.emit(state->state);
    }
    self->Ended(download);
  });
}

// The engine is done with it; so are we, once its signal has returned.
void WebKitComponent::Ended(WebKitDownload* download) {
  Download* state = StateOf(download);
  if (!state) return;
  downloads_.erase(state->id);
  g_signal_handlers_disconnect_by_data(download, this);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) {
        g_object_unref(p);
        return G_SOURCE_REMOVE;
      },
      download, nullptr);
}

}  // namespace browser
