// Downloads: what the engine cannot show, or what the menu saves. The person
// chooses where with the toolkit's file chooser; the pane hears how it goes;
// a download that does not end saved leaves no file behind.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "browser/Component.h"

namespace browser {

// One download, from the moment the engine hands it over until the engine is
// done with it.
class Download {
 public:
  Download(WebKitDownload* download, std::uint64_t id, GtkWidget* view, Report report);
  // A download still running is cancelled, and what it wrote goes.
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  void Cancel() { webkit_download_cancel(download_); }
  // Opens the file chooser, once the engine asked where to save.
  void AskWhereToSave();
  // Ends without a word: the person did not want it.
  void Decline();

  // The engine asks where to save: true lets the chooser open now; false
  // keeps it until AskWhereToSave.
  std::function<bool(Download&)> may_ask;

  sigc::signal<void(const DownloadState&)> signal_changed;
  sigc::signal<void()> signal_ended;   // nothing more will change
  sigc::signal<void()> signal_chosen;  // the chooser closed, either way

 private:
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void OnChosen(GtkDialog* chooser, gint response, gpointer self);
  static void OnCreatedDestination(WebKitDownload* download, gchar* destination, gpointer self);
  static void OnProgress(WebKitDownload* download, GParamSpec*, gpointer self);
  static void OnFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnFinished(WebKitDownload* download, gpointer self);

  void SaveTo(const char* path);
  void Failed(DownloadState::Failure failure, std::string detail = {});
  void End();

  WebKitDownload* download_;
  GtkWidget* view_;
  Report report_;
  std::string path_;      // the chosen file, in the file system's encoding
  bool created_ = false;  // the engine made the file: it is ours to remove if the download fails
  bool ended_ = false;
  bool declined_ = false;  // the person closed the chooser: nothing more to say
  GtkWidget* chooser_ = nullptr;
  std::string suggested_;  // the name the server gave, once the engine asked
  DownloadState state_;
};

// The downloads of one view: which responses become downloads, and the
// downloads that the engine hands over until each has ended.
class Downloads : public sigc::trackable {
 public:
  Downloads(WebKitWebView* view, Report report);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // The engine started a download; false when it is not this view's.
  bool Take(WebKitDownload* download);
  void Cancel(std::uint64_t id);
  // A new page: its downloads are asked about anew.
  void NewPage();
  // How many answers to the pane's own loads (not to what a page loads in it) were
  // saved as downloads, so far.
  std::uint64_t SavedAnswers() const { return answers_; }
  // True for the address that the person asked for, whose answer may be a download.
  std::function<bool(const std::string& uri)> asked_for;

  sigc::signal<void(const DownloadState&)> signal_download;
  sigc::signal<void(const std::string&)> signal_notice;

  // A download counts as the person's this long after their click or key.
  static constexpr gint64 kActionUs = 2 * G_USEC_PER_SEC;
  // Addresses that wait for the person's answer, at most; the rest go.
  static constexpr std::size_t kWaiting = 10;

 private:
  enum class Consent { NotAsked, Asking, Allowed, Refused };
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnAction(GtkWidget* view, GdkEvent* event, gpointer self);
  static void OnAnswer(GtkDialog* question, gint response, gpointer self);
  bool MayAsk(Download& download, const std::string& uri, bool person);
  void AskConsent();
  void Next();  // the next waiting download's chooser, once none is open

  WebKitWebView* view_;
  Report report_;
  std::map<std::uint64_t, std::unique_ptr<Download>> running_;
  std::uint64_t next_ = 1;
  std::uint64_t answers_ = 0;
  gint64 acted_at_ = 0;    // the person's last click or key in the page
  bool choosing_ = false;  // a file chooser is open
  // What waits for the person's answer, or for its turn once allowed: only
  // the address, so that no download holds a connection to the site meanwhile.
  std::deque<std::string> waiting_;
  std::string resumed_;  // the waiting address started again just now
  Consent consent_ = Consent::NotAsked;
  GtkWidget* question_ = nullptr;
};

}  // namespace browser
