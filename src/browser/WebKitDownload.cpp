/*
 * Saves what the engine hands over as downloads: asks the person where each goes, follows its
 * bytes and tells how it ended. Downloads listens to the view, makes a Download for each
 * WebKitDownload of that view given to Take, and decides in MayAsk whether it may open a chooser.
 * A Download goes from the engine's question to the chooser, on to SaveTo and the progress
 * reports, and ends in OnFinished, after which its owner drops it. One that may not ask is
 * cancelled and its address queued; Next starts the queued ones again, one by one, once the person
 * allows it.
 */
#include "browser/WebKitDownload.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

#include <glibmm/main.h>

#include "framework/GLibMemory.h"

namespace browser {

namespace {

using framework::GChars;
using Failure = DownloadState::Failure;

// Where the chooser opens: the person's Downloads folder, else their home.
std::string StartFolder() {
  // Null where no such folder is configured; a configured one may also have been deleted since, so
  // it is tested too.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

// An answer the server wants saved, not shown, as the engine would take it too.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  // The disposition is allocated only on success, so there is nothing to free on this return.
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
    return false;
  // The parameters are already split off: "Attachment; filename=a.pdf" gives "Attachment" and
  // counts, "inline" does not.
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// A file name need not be valid UTF-8. The result is for showing only; opening or deleting the
// file takes the original path.
std::string Displayed(const std::string& path) {
  return GChars(g_filename_display_name(path.c_str())).get();
}

bool FolderFull(const std::string& folder) {
  struct statvfs space {};
  // A file system that reports no blocks at all would look full without the f_blocks test. A
  // failed statvfs counts as not full.
  return statvfs(folder.c_str(), &space) == 0 && space.f_blocks > 0 && space.f_bavail == 0;
}

// Why the download failed. Where the engine says only that the file could not
// be written, the folder itself tells why.
std::pair<Failure, std::string> WhyFailed(const std::string& path, const GError* error) {
  // With no path chosen yet this is ".", which says nothing about the download; hence the tests
  // for an empty path before the folder is looked at.
  const std::string folder = GChars(g_path_get_dirname(path.c_str())).get();
  const std::string message = error && error->message ? error->message : "";
  // Exact codes come first, and the folder is examined only when they settle nothing: a lost
  // connection stays a lost connection even if the disk happens to be full.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE)) return {Failure::DiskFull, {}};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_READ_ONLY))
    return {Failure::NotWritable, Displayed(folder)};
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
    return {Failure::ConnectionLost, {}};
  const bool writing =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION) ||
      (error && error->domain == G_IO_ERROR);
  if (!path.empty() && FolderFull(folder)) return {Failure::DiskFull, {}};
  if (writing && !path.empty() && access(folder.c_str(), W_OK) != 0)
    return {Failure::NotWritable, Displayed(folder)};
  if (writing && message.empty()) return {Failure::NotWritten, {}};
  return {Failure::Other, message};
}

// Fewer bytes than the server announced, where it sent them as they are.
bool Truncated(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  // Zero means that no length was announced, so there is nothing to compare with.
  if (!announced) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  // With gzip, say, the announced length counts packed bytes and need not match the bytes counted
  // here.
  if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
  // 600 bytes received of 1000 announced is truncated; 1000 or more is not.
  return webkit_download_get_received_data_length(download) < announced;
}

}  // namespace

// Holds a reference of its own until the destructor. The handlers get a bare `this`, so End or the
// destructor must disconnect them before the object goes.
Download::Download(WebKitDownload* download, std::uint64_t id, GtkWidget* view, Report report)
    : download_(WEBKIT_DOWNLOAD(g_object_ref(download))), view_(view), report_(std::move(report)) {
  state_.id = id;
  g_signal_connect(download_, "decide-destination", G_CALLBACK(OnDecideDestination), this);
  g_signal_connect(download_, "created-destination", G_CALLBACK(OnCreatedDestination), this);
  g_signal_connect(download_, "notify::estimated-progress", G_CALLBACK(OnProgress), this);
  g_signal_connect(download_, "failed", G_CALLBACK(OnFailed), this);
  g_signal_connect(download_, "finished", G_CALLBACK(OnFinished), this);
}

Download::~Download() {
  if (chooser_) gtk_widget_destroy(std::exchange(chooser_, nullptr));
  // Disconnected before the cancel below, whose signals would otherwise reach an object half
  // destroyed. OnFailed therefore does not run, and the partial file is removed here.
  g_signal_handlers_disconnect_by_data(download_, this);
  if (!ended_) {
    webkit_download_cancel(download_);
    if (created_ && !path_.empty()) g_unlink(path_.c_str());
  }
  g_object_unref(download_);
}

// The engine waits for the destination until the chooser answers.
gboolean Download::OnDecideDestination(WebKitDownload*, gchar* suggested, gpointer data) {
  auto* self = static_cast<Download*>(data);
  Guarded(self->report_, [&] {
    // The chooser needs some name to start from, so a null or empty suggestion becomes a general
    // one.
    self->suggested_ = suggested && *suggested ? suggested : _("download");
    if (!self->may_ask || self->may_ask(*self)) self->AskWhereToSave();
  });
  return TRUE;
}

void Download::Decline() {
  // Set before the cancel, so that OnFailed finds it however soon it is called and reports nothing
  // of a download the person never took.
  declined_ = true;
  Cancel();
}

void Download::AskWhereToSave() {
  if (chooser_ || ended_) return;
  const std::string& suggested = suggested_;
  GtkWidget* top = gtk_widget_get_toplevel(view_);
  // What the person saves is theirs: the toolkit keeps no list of it, not
  // even the program's own (the toolkit's manager writes to that one, so
  // switching recent files off empties nobody else's). Off before the chooser
  // makes the list, which would write itself out on the change.
  GtkSettings* settings = gtk_widget_get_settings(view_);
  gboolean recent = FALSE;
  g_object_get(settings, "gtk-recent-files-enabled", &recent, nullptr);
  if (recent) g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  chooser_ = gtk_file_chooser_dialog_new(
      _("Save File"), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* file = GTK_FILE_CHOOSER(chooser_);
  gtk_file_chooser_set_local_only(file, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(file, TRUE);
  gtk_file_chooser_set_current_folder(file, StartFolder().c_str());
  gtk_file_chooser_set_current_name(file, suggested.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
  // Not modal: the window goes on while the person chooses, and its close
  // button closes the chooser too.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser_), TRUE);
  g_signal_connect(chooser_, "response", G_CALLBACK(OnChosen), this);
  // The chooser can go with its window, without a response; the pointer must not outlive it. Code
  // that destroys the chooser itself clears the pointer first, and then this does nothing.
  g_signal_connect(chooser_, "destroy", G_CALLBACK(+[](GtkWidget* chooser, gpointer data) {
                     auto* self = static_cast<Download*>(data);
                     if (self->chooser_ == chooser) self->chooser_ = nullptr;
                   }),
                   this);
  gtk_widget_show(chooser_);
}

void Download::OnChosen(GtkDialog* chooser, gint response, gpointer data) {
  auto* self = static_cast<Download*>(data);
  Guarded(self->report_, [&] {
    // Read before the dialog is destroyed, as the choice is kept in it. Any response but Save,
    // closing the dialog included, leaves the path null and declines the download.
    GChars path(response == GTK_RESPONSE_ACCEPT
                    ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                    : nullptr);
    self->chooser_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(chooser));
    if (path)
      self->SaveTo(path.get());
    else
      self->Decline();
    // Last, once this download is settled: the slot in Take frees the turn and may start the next
    // one at once.
    self->signal_chosen.emit();
  });
}

void Download::SaveTo(const char* path) {
  path_ = path;
  state_.file = Displayed(path_);
  // Stands for an unknown share, until OnProgress knows the size.
  state_.progress = -1;
  // The chooser asked before overwriting.
  webkit_download_set_allow_overwrite(download_, TRUE);
  GChars uri(g_filename_to_uri(path, nullptr, nullptr));
  webkit_download_set_destination(download_, uri.get());
  signal_changed.emit(state_);
}

void Download::OnCreatedDestination(WebKitDownload*, gchar*, gpointer data) {
  // From here on the file at path_ is this download's. Before that, a file there is the person's
  // old one, and a cancel or failure must leave it alone.
  static_cast<Download*>(data)->created_ = true;
}

void Download::OnProgress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* self = static_cast<Download*>(data);
  Guarded(self->report_, [&] {
    // Every step is told: the strip draws as often as is worth it.
    if (self->path_.empty()) return;
    WebKitURIResponse* response = webkit_download_get_response(download);
    // With 1000 bytes announced and 250 received, progress is 0.25; with no length announced it is
    // -1 and only the byte count tells anything.
    const bool sized = response && webkit_uri_response_get_content_length(response) > 0;
    self->state_.progress = sized ? webkit_download_get_estimated_progress(download) : -1;
    self->state_.received = webkit_download_get_received_data_length(download);
    self->signal_changed.emit(self->state_);
  });
}

void Download::OnFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Download*>(data);
  Guarded(self->report_, [&] {
    // The download failed while the person was still choosing: the chooser has lost its purpose,
    // and its turn is given back.
    if (self->chooser_) {
      gtk_widget_destroy(std::exchange(self->chooser_, nullptr));
      self->signal_chosen.emit();
    }
    // No file was chosen yet, so the address names the download in the report.
    if (self->state_.file.empty())
      self->state_.file = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      self->state_.phase = DownloadState::Phase::Cancelled;
      // What the engine began to write is incomplete: it goes.
      if (self->created_ && !self->path_.empty()) g_unlink(self->path_.c_str());
      if (!self->declined_) self->signal_changed.emit(self->state_);
      return;
    }
    auto [failure, detail] = WhyFailed(self->path_, error);
    self->Failed(failure, std::move(detail));
  });
}

void Download::Failed(Failure failure, std::string detail) {
  // Leaving Receiving also keeps OnFinished, which the engine calls after a failure too, from
  // marking the download as saved.
  state_.phase = DownloadState::Phase::Failed;
  state_.failure = failure;
  state_.detail = std::move(detail);
  if (created_ && !path_.empty()) g_unlink(path_.c_str());
  if (!declined_) signal_changed.emit(state_);
}

void Download::OnFinished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Download*>(data);
  Guarded(self->report_, [&] {
    using Phase = DownloadState::Phase;
    // Still Receiving means that no failure or cancel was reported. The length is checked before
    // Saved is set, or a partial file would pass for a whole one.
    if (self->state_.phase == Phase::Receiving && Truncated(download)) {
      // The engine reports a connection closed early as an end.
      self->Failed(Failure::ConnectionLost);
    } else if (self->state_.phase == Phase::Receiving) {
      self->state_.phase = Phase::Saved;
      self->state_.progress = 1;
      self->state_.received = webkit_download_get_received_data_length(download);
      self->signal_changed.emit(self->state_);
    }
    self->End();
  });
}

void Download::End() {
  // Set before the signal: the destructor must then neither cancel the download nor delete the
  // file just saved.
  ended_ = true;
  g_signal_handlers_disconnect_by_data(download_, this);
  signal_ended.emit();
}

Downloads::Downloads(WebKitWebView* view, Report report) : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnAction), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnAction), this);
}

Downloads::~Downloads() {
  // Question and view both hold a bare pointer to this object, so both are let go here. Destroying
  // the question sends no response, so it counts as no answer.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (question_) gtk_widget_destroy(std::exchange(question_, nullptr));
}

gboolean Downloads::OnAction(GtkWidget*, GdkEvent*, gpointer data) {
  // Take measures from this moment whether a click or key press led to a download. The FALSE below
  // lets the event go on to the page.
  static_cast<Downloads*>(data)->acted_at_ = g_get_monotonic_time();
  return FALSE;
}

void Downloads::NewPage() {
  if (consent_ == Consent::Asking) return;  // the question still stands for what waits
  consent_ = Consent::NotAsked;
}

// One chooser at a time, for a download the person started. One the page
// started of its own accord, or one more while a chooser is open, waits for
// one question to the person, asked once a page; never a stack of choosers.
bool Downloads::MayAsk(Download& download, const std::string& uri, bool person) {
  // After one click a page starts three. The first takes the turn; the second is declined, queued
  // and brings up the question; the third is only queued. Once allowed, they still wait for the
  // first chooser to close. An earlier refusal does not stop a download the person starts.
  if (person && !choosing_ && consent_ != Consent::Asking) {
    choosing_ = true;
    return true;
  }
  // The engine's download is given up and only its address kept, so an allowed one is fetched
  // anew.
  download.Decline();
  if (consent_ == Consent::Refused) return false;
  // Past kWaiting addresses further ones are dropped, so a page cannot make the queue grow without
  // end.
  if (waiting_.size() < kWaiting && !uri.empty()) waiting_.push_back(uri);
  if (consent_ == Consent::NotAsked)
    AskConsent();
  else
    Next();
  return false;
}

void Downloads::AskConsent() {
  consent_ = Consent::Asking;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  question_ = gtk_message_dialog_new(
      GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _("This page wants to download several files"));
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question_), "%s",
      _("It started them by itself, or more than one at once. Allow them, and each asks where "
        "to save it in turn; block them, and none is saved."));
  gtk_dialog_add_buttons(GTK_DIALOG(question_), _("_Block"), GTK_RESPONSE_CANCEL, _("_Allow"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter blocks; allowing takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(question_), _("Downloads"));
  g_signal_connect(question_, "response", G_CALLBACK(OnAnswer), this);
  // Sets question_ to null however the dialog goes, so the destructor does not destroy it twice.
  g_signal_connect(question_, "destroy", G_CALLBACK(gtk_widget_destroyed), &question_);
  gtk_widget_show(question_);
}

void Downloads::OnAnswer(GtkDialog* question, gint response, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  Guarded(self->report_, [&] {
    gtk_widget_destroy(GTK_WIDGET(question));
    // Closing the dialog without choosing counts as a refusal.
    self->consent_ = response == GTK_RESPONSE_ACCEPT ? Consent::Allowed : Consent::Refused;
    if (self->consent_ == Consent::Refused) {
      self->waiting_.clear();
      self->signal_notice.emit(_("The page's downloads were blocked"));
      return;
    }
    self->Next();
  });
}

void Downloads::Next() {
  // A resumed_ still set means that the one started last has not reached Take yet; a second start
  // would overwrite the address it is known by.
  if (choosing_ || consent_ != Consent::Allowed || waiting_.empty() || !resumed_.empty()) return;
  // Stored before the download starts, for Take to recognise it by. The reference returned below
  // is dropped, as Download holds its own.
  resumed_ = waiting_.front();
  waiting_.pop_front();
  if (WebKitDownload* again = webkit_web_view_download_uri(view_, resumed_.c_str()))
    g_object_unref(again);
}

// A page the engine cannot show is saved, as the person expects of a link to a file.
gboolean Downloads::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frames and subresources are left to the engine. A page's own answer is saved if its type
    // cannot be shown, such as an archive, or if it is marked as an attachment, even when it could
    // be.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        (webkit_response_policy_decision_is_mime_type_supported(response) &&
         !IsAttachment(webkit_response_policy_decision_get_response(response))))
      return FALSE;
    ++self->answers_;
    webkit_policy_decision_download(decision);
    return TRUE;
  });
}

bool Downloads::Take(WebKitDownload* download) {
  if (webkit_download_get_web_view(download) != view_) return false;
  const std::uint64_t id = next_++;
  auto& held = running_[id];
  held = std::make_unique<Download>(download, id, GTK_WIDGET(view_), report_);
  held->signal_changed.connect(signal_download.make_slot());
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri =
      request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  // Started again once allowed: the person's, as they said.
  const bool resumed = !resumed_.empty() && uri == resumed_;
  // Cleared at once, so that the match serves one download and Next can start another.
  if (resumed) resumed_.clear();
  // Judged now, not when the engine asks for the destination: a slow answer would otherwise
  // outlast kActionUs and look like the page's doing.
  const bool person =
      resumed || g_get_monotonic_time() - acted_at_ <= kActionUs || (asked_for && asked_for(uri));
  held->may_ask = [this, uri, person](Download& d) { return MayAsk(d, uri, person); };
  held->signal_chosen.connect([this] {
    choosing_ = false;
    Next();
  });
  // Gone once its last signal has returned.
  held->signal_ended.connect([this, id] {
    if (auto found = running_.find(id); found != running_.end()) {
      // Out of the map at once, so Cancel no longer finds it, but alive until the idle call is
      // done, since its own code is still running. Shared because the slot must be copyable.
      std::shared_ptr<Download> ended(std::move(found->second));
      running_.erase(found);
      Glib::signal_idle().connect_once([ended] {});
    }
  });
  return true;
}

void Downloads::Cancel(std::uint64_t id) {
  // An id that is unknown or has already ended does nothing.
  if (auto found = running_.find(id); found != running_.end()) found->second->Cancel();
}

}  // namespace browser
