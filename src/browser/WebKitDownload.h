// Downloads: what the engine cannot show, or what the menu saves. The person
// chooses where with the toolkit's file chooser; the pane hears how it goes;
// a download that does not end saved leaves no file behind.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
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

  sigc::signal<void(const DownloadState&)> signal_changed;
  sigc::signal<void()> signal_ended;  // nothing more will change

 private:
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void OnChosen(GtkDialog* chooser, gint response, gpointer self);
  static void OnCreatedDestination(WebKitDownload* download, gchar* destination, gpointer self);
  static void OnProgress(WebKitDownload* download, GParamSpec*, gpointer self);
  static void OnFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnFinished(WebKitDownload* download, gpointer self);
  void AskWhereToSave(const std::string& suggested);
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

  sigc::signal<void(const DownloadState&)> signal_download;

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);

  WebKitWebView* view_;
  Report report_;
  std::map<std::uint64_t, std::unique_ptr<Download>> running_;
  std::uint64_t next_ = 1;
};

}  // namespace browser
