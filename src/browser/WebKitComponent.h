// The component on WebKitGTK: the view, the operations and the one load
// state that every load event feeds. What else a view does lives in rooms of
// its own, which the component owns and whose signals it forwards:
// ErrorPages (WebKitErrorPages.h), Downloads (WebKitDownload.h),
// ScriptDialogs (WebKitScriptDialogs.h), PageMenu (WebKitPageMenu.h),
// Permissions (WebKitPermissions.h), Privacy (WebKitPrivacy.h), Printing
// (WebKitPrinting.h) and PageMoves (WebKitPageMoves.h).
// Beside them, in files of their own: a page in full screen
// (WebKitFullscreen.cpp), the inspector (WebKitDevTools.cpp), and where
// print to file and uploads begin (WebKitFiles.cpp).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <glibmm/main.h>

#include "browser/Component.h"
#include "browser/WebKitDownload.h"
#include "browser/WebKitErrorPages.h"
#include "browser/WebKitPageMenu.h"
#include "browser/WebKitPageMoves.h"
#include "browser/WebKitPermissions.h"
#include "browser/WebKitPrinting.h"
#include "browser/WebKitPrivacy.h"
#include "browser/WebKitScriptDialogs.h"

namespace browser {

class WebKitComponent final : public Component {
 public:
  explicit WebKitComponent(Report report);
  ~WebKitComponent() override;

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
  void AskToClose(std::function<void()> may_close) override;
  void ToggleTrackerBlocking() override;
  bool TrackersBlocked() const override { return privacy_.Blocking(); }
  void Inspect() override;

 private:
  // The view, held first so that it goes last: every room below holds it.
  struct HeldView {
    WebKitWebView* view;
    ~HeldView() { g_object_unref(view); }
  };

  // The load in progress: what the person asked for and what came of it.
  struct LoadState {
    std::function<void()> pending;  // the last request until its load ends
    bool pending_loads = false;     // the engine began loading since the request
    std::string requested;          // the address the engine was last asked for
    unsigned redirects = 0;         // how often the load in progress was redirected
    std::string expected;           // where the request goes, where that is known
    bool ours_next = false;         // the request's own navigation is still to come
    // The request last sent, until a load starts: the page's own moves within
    // the page can drop it without a word from the engine.
    std::function<void()> unanswered;
    gint64 sent_at = 0;
    unsigned page_moves = 0;  // the page's moves since then
    unsigned storm_ends = 0;  // the page's processes ended for this request
    // The request last sent, until its page comes: a page that cancels its
    // load by going elsewhere by itself gets it sent again past it.
    std::function<void()> sent;
    bool cancelled_by_us = false;    // the next cancelled load is the pane's own doing
    std::uint64_t saved_before = 0;  // the answers saved as downloads before it went
    bool cut_off = false;            // its load was cut off just now, by whom is still open
  };

  void ConnectView();
  // `expected`: where the request goes, where known, so that its navigation
  // is told from the page's own.
  void Request(std::function<void()> request, std::string expected = {});
  // Sends the pending request; `end_process` ends the page's process first.
  void Send(bool end_process = false);
  // Sends it once the engine's signal has returned, past a page that keeps
  // it waiting: the page's process is ended first.
  void SendPastThePage();
  // Sends `request` again past the page, which dropped it; false once the
  // page's processes were ended often enough for it.
  bool SendAgain(std::function<void()> request);
  // The page moved within itself, or went elsewhere by itself (held back):
  // many such moves as soon as a request went make a page that keeps the
  // request from going.
  void PageMoved();
  void Committed(const char* uri);
  void Warm();
  void DropWarm();
  void ShowEmptyPaneInTheme();
  // The process that shows pages ended without being asked to: true when the
  // pane may start another one, false once it has ended again and again.
  bool MayRestart();
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecideNavigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer self);
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* uri,
                                            GTlsCertificate* certificate,
                                            GTlsCertificateFlags errors, gpointer self);
  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer self);
  static void OnResponsive(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnLoading(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnMouseTarget(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers,
                            gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean OnLinkPolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self);
  static void OnStyleUpdated(GtkWidget* view, gpointer self);
  static void OnFoundText(WebKitFindController* find, guint matches, gpointer self);
  static void OnFailedToFindText(WebKitFindController* find, gpointer self);

  // WebKitDevTools.cpp
  void ConnectInspector();

  // WebKitFiles.cpp
  void ConnectFiles();
  void SuggestPrintFile(WebKitPrintOperation* print);
  static gboolean OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                gpointer self);

  // WebKitFullscreen.cpp
  void ConnectFullscreen();
  static gboolean OnEnterFullscreen(WebKitWebView* view, gpointer self);
  static gboolean OnLeaveFullscreen(WebKitWebView* view, gpointer self);
  void DrawPlainAgain();     // a page that was composited for full screen has gone
  bool fullscreen_ = false;  // something of the page is in full screen
  bool composited_ = false;  // drawn with compositing since it went full screen

  Report report_;
  HeldView held_;
  WebKitWebView* const view_;
  Gtk::Widget* widget_ = nullptr;
  ErrorPages pages_;
  Downloads downloads_;
  ScriptDialogs dialogs_;
  PageMenu menu_;
  Permissions permissions_;
  PageMoves moves_;
  Privacy privacy_;
  Printing printing_;

  LoadState load_;
  bool shown_ = false;             // a page has been shown: the empty pane is gone
  unsigned ended_in_a_row_ = 0;    // process ends since a page the person asked for came up
  bool restart_page_ = false;      // the page on its way is the one that tells of an end
  WebKitWebView* warm_ = nullptr;  // a hidden view that starts the process early
  sigc::connection warm_idle_;
  bool warmed_ = false;
  sigc::connection unblock_;  // ends a process whose page keeps a request from going
  std::string asked_;         // the address the person last asked for, and when
  gint64 asked_at_ = 0;
  sigc::connection resend_;   // sends a request again that lost its way among the page's
  sigc::connection cut_off_;  // ends a request whose load was cut off, unless the page did it
  // A request waits for the engine to hear of its ended network process.
  sigc::connection network_wait_;
  FindResult found_;
  std::function<void()> may_close_;  // the window waits for the page's answer
};

}  // namespace browser
