// The component on WebKitGTK. Its parts live in files of their own by concern:
// WebKitComponent.cpp navigation, recovery and the pane's commands;
// WebKitPages.cpp the component's own pages (failed loads, ended processes);
// WebKitDownloads.cpp downloads; WebKitMenus.cpp the context menu, the
// engine's dialogs and permission requests; WebKitDialogs.cpp the dialogs that
// a page's script opens (alert, confirm, prompt, "leave this page?").
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glibmm/main.h>

#include "browser/Component.h"

namespace browser {

class WebKitComponent final : public Component {
 public:
  explicit WebKitComponent(Report report);
  ~WebKitComponent() override;

  // The component whose view this is, if any.
  static WebKitComponent* Of(WebKitWebView* view);

  Gtk::Widget& View() override { return *widget_; }
  Status Navigate(const WideString& address) override;
  Status GoBack() override;
  Status GoForward() override;
  Status Refresh() override;

  bool CanGoBack() const override;
  bool CanGoForward() const override;
  bool IsLoading() const override;
  void Reload(bool from_network) override;
  void Stop() override;
  void Find(const std::string& text) override;
  void FindNext() override;
  void FindPrevious() override;
  void FindFinish() override;
  double Zoom() const override;
  void SetZoom(double level) override;
  void Print() override;
  void CancelDownload(std::uint64_t id) override;

  // WebKitDownloads.cpp: the engine handed over a download of this view.
  void OnDownloadStarted(WebKitDownload* download);

 private:
  // A signal of the engine comes through C: nothing may unwind out of it.
  template <class F>
  auto Guarded(F&& body) noexcept -> decltype(body()) {
    try {
      return body();
    } catch (...) {
      report_(std::current_exception());
      return decltype(body())();
    }
  }

  // WebKitComponent.cpp
  void Request(std::function<void()> request);
  void Send();
  void Warm();
  void DropWarm();
  // The process that shows pages ended without being asked to: true when the
  // pane may start another one, false once it has ended again and again.
  bool MayRestart();
  static void OnResponsive(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnLoading(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnMouseTarget(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers,
                            gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void OnFoundText(WebKitFindController* find, guint matches, gpointer self);
  static void OnFailedToFindText(WebKitFindController* find, gpointer self);

  // WebKitPages.cpp
  void ConnectPages();
  void ShowPage(const std::string& title, const std::string& body_html, const char* uri);
  void ShowEmptyPaneInTheme();
  static void OnPageLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnStyleUpdated(GtkWidget* view, gpointer self);
  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer self);
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* uri,
                                            GTlsCertificate* certificate,
                                            GTlsCertificateFlags errors, gpointer self);

  // WebKitMenus.cpp
  void ConnectMenus();
  static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                WebKitHitTestResult* hit, gpointer self);
  static gboolean OnPermission(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer self);
  static void OnMenuAction(GSimpleAction* action, GVariant*, gpointer self);

  // WebKitDialogs.cpp. A process that waits on the person is not stuck.
  void ConnectDialogs();
  bool DialogOpen() const { return dialog_widget_ != nullptr; }
  bool DialogAsksToLeave() const;
  // Answers the open dialog as a dismissal and takes it off the pane.
  void CloseDialog();
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void OnDialogGone(GtkWidget* widget, gpointer self);
  WebKitScriptDialog* dialog_ = nullptr;  // the page's open dialog, held while it is on screen
  GtkWidget* dialog_widget_ = nullptr;    // the engine's drawing of it over the page

  // WebKitDownloads.cpp
  struct Download;
  std::map<std::uint64_t, WebKitDownload*> downloads_;
  std::uint64_t next_download_ = 1;
  void ConnectDownloads();
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static Download* StateOf(WebKitDownload* download);
  void AskWhereToSave(WebKitDownload* download, const std::string& suggested);
  void Ended(WebKitDownload* download);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void OnCreatedDestination(WebKitDownload* download, gchar* destination, gpointer self);
  static void OnDownloadProgress(WebKitDownload* download, GParamSpec*, gpointer self);
  static void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnDownloadFinished(WebKitDownload* download, gpointer self);

  // The load in progress and the page on screen, for the component's own pages.
  std::string requested_;          // the address the engine was last asked for
  unsigned redirects_ = 0;         // how often the load in progress was redirected
  bool shown_ = false;             // a page has been shown: the empty pane is gone
  unsigned denied_ = 0;            // kinds of permission the page on screen was told no
  std::vector<std::string> told_;  // what the status line says was denied just now
  gint64 told_at_ = 0;
  sigc::connection answer_wait_;  // a server that never answers gets a page of ours

  Report report_;
  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  WebKitWebView* warm_ = nullptr;
  sigc::connection warm_idle_;
  bool warmed_ = false;
  std::function<void()> pending_;  // the last request until its load ends
  bool pending_loads_ = false;     // the engine began loading since the request
  unsigned ended_in_a_row_ = 0;    // process ends since a page the person asked for came up
  bool restart_page_ = false;      // the page on its way is the one that tells of an end
  FindResult found_;
};

}  // namespace browser
