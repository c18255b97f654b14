#include "browser/WebKitComponent.h"

#include <glib/gi18n.h>

#include <memory>

#include "browser/Address.h"
#include "browser/Navigation.h"
#include "browser/WebKitEngine.h"
#include "framework/Exceptions.h"

namespace browser {

namespace {

// A process that ends again before any page came up is not started again
// more often than this, until the person asks for a page.
constexpr unsigned kRestarts = 3;

// How long a request waits for its own navigation among the page's before it
// goes again.
constexpr unsigned kResendMs = 1000;

// The engine cuts off a load alike for an answer with nothing to show (a 204)
// and for a move of the page's: the page's move asks its decision at once.
constexpr unsigned kCutOffMs = 100;

// A page that moves itself (within the page, or elsewhere) this often as soon
// as a request went keeps the engine busy with its own moves, and the next of
// them drops the request, before its load starts and without a word: the
// page's process is ended and the request sent again.
constexpr unsigned kStormMoves = 20;
constexpr gint64 kStormUs = 2 * G_USEC_PER_SEC;

// How long the engine takes to hear that its network process has ended.
constexpr unsigned kNetworkEndMs = 300;

// A download of the address the person asked for is theirs, if it comes this soon.
constexpr gint64 kAskedForUs = 30 * G_USEC_PER_SEC;

Security SecurityOf(WebKitWebView* view, const char* uri) {
  if (!uri || !IsWeb(uri)) return Security::None;
  GTlsCertificate* certificate = nullptr;
  GTlsCertificateFlags errors{};
  // TLS errors are fatal, so a page shown over https has a verified certificate.
  return webkit_web_view_get_tls_info(view, &certificate, &errors) && errors == 0
             ? Security::Verified
             : Security::Insecure;
}

// Throws ESandbox where no page may be shown.
WebKitWebView* NewView() {
  Engine& engine = Engine::Get();
  engine.RequireSandbox();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(engine.Context())));
  if (engine.SoftwareRendering())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return view;
}

// The engine's errors that say nothing failed: stopped by the person, or
// turned into a download.
bool NothingFailed(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

LoadError::Refusal RefusalOf(const GError* error) {
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT))
    return LoadError::Refusal::BlockedPort;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
    return LoadError::Refusal::UnknownScheme;
  return LoadError::Refusal::None;
}

}  // namespace

WebKitComponent::WebKitComponent(Report report)
    : report_(std::move(report)),
      held_{NewView()},
      view_(held_.view),
      widget_(Glib::wrap(GTK_WIDGET(view_))),
      pages_(view_, report_),
      downloads_(view_, report_),
      dialogs_(view_, report_),
      menu_(view_, *this, report_),
      permissions_(view_, report_),
      moves_(view_, report_),
      privacy_(view_, report_),
      printing_(view_, report_) {
  // Once the window is on the screen and idle, a hidden view that shares the
  // pane's web process starts it while the person types, so the first Enter
  // does not wait for it. The hidden view has the history entry that this
  // makes; the pane has none.
  widget_->signal_map().connect([this] {
    if (warm_idle_.connected() || warmed_) return;
    warm_idle_ = Glib::signal_idle().connect([this] {
      Guarded(report_, [this] { Warm(); });
      return false;
    });
  });
  Engine::Get().signal_download.connect(sigc::mem_fun(downloads_, &Downloads::Take));
  downloads_.signal_download.connect(signal_download.make_slot());
  downloads_.signal_notice.connect(signal_notice.make_slot());
  printing_.prepare = [this](WebKitPrintOperation* print) { SuggestPrintFile(print); };
  // The engine ends the load before it hands the download over.
  downloads_.asked_for = [this](const std::string& uri) {
    return g_get_monotonic_time() - asked_at_ < kAskedForUs && SameAddress(uri.c_str(), asked_);
  };
  permissions_.signal_notice.connect(signal_notice.make_slot());
  privacy_.signal_notice.connect(signal_notice.make_slot());
  // "Leave this page?" answered either way: the request that asked it is
  // settled, by the person, and never sent again.
  dialogs_.signal_leave_answered.connect([this] {
    load_.pending = nullptr;
    load_.sent = nullptr;
  });
  dialogs_.signal_notice.connect(signal_notice.make_slot());
  // A new address always wins over a page that answers each closed dialog
  // with the next: its process is ended and the request sent again, once the
  // engine's signal has returned.
  dialogs_.leaving = [this] { return bool(load_.pending); };
  dialogs_.signal_in_the_way.connect(sigc::mem_fun(*this, &WebKitComponent::SendPastThePage));
  ConnectView();
  ShowEmptyPaneInTheme();
}

void WebKitComponent::ConnectView() {
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecideNavigation), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnLoading), this);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
  g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  // The page let itself be closed; a page's own window.close() is no one's ask.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<WebKitComponent*>(data);
                     Guarded(self->report_, [self] {
                       if (auto may_close = std::exchange(self->may_close_, nullptr)) may_close();
                     });
                   }),
                   this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnLinkPolicy), this);
  g_signal_connect(view_, "style-updated", G_CALLBACK(OnStyleUpdated), this);
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  g_signal_connect(find, "found-text", G_CALLBACK(OnFoundText), this);
  g_signal_connect(find, "failed-to-find-text", G_CALLBACK(OnFailedToFindText), this);
  ConnectFullscreen();
  ConnectInspector();
  ConnectFiles();
}

WebKitComponent::~WebKitComponent() {
  unblock_.disconnect();
  resend_.disconnect();
  cut_off_.disconnect();
  network_wait_.disconnect();
  dialogs_.Close();
  warm_idle_.disconnect();
  DropWarm();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
}

Status WebKitComponent::Navigate(const WideString& address) {
  return Admit(
      address, [this](const Address::Login& login) { return signal_confirm_login.emit(login); },
      [this](const std::string& url, const std::string& plain) {
        privacy_.TryHttpsFirst(plain.empty() ? std::string() : url, plain);
        moves_.PersonAsks(url);
        Request([view = view_, url] { webkit_web_view_load_uri(view, url.c_str()); }, url);
      });
}

Status WebKitComponent::GoBack() {
  if (!CanGoBack()) return {E_FAIL, _("There is no page to go back to")};
  // Past what the page made of history by itself.
  const PageMoves::Back where = moves_.WhereBack();
  if (!where.address.empty()) {
    Request([view = view_, url = where.address] { webkit_web_view_load_uri(view, url.c_str()); },
            where.address);
    return {};
  }
  WebKitBackForwardListItem* back = where.item;
  if (!back) return {E_FAIL, _("There is no page to go back to")};
  g_object_ref(back);
  Request(
      [view = view_, back = std::shared_ptr<WebKitBackForwardListItem>(back, g_object_unref)] {
        webkit_web_view_go_to_back_forward_list_item(view, back.get());
      },
      webkit_back_forward_list_item_get_uri(back));
  return {};
}

Status WebKitComponent::GoForward() {
  if (!CanGoForward()) return {E_FAIL, _("There is no page to go forward to")};
  WebKitBackForwardListItem* forward =
      webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(view_));
  Request([view = view_] { webkit_web_view_go_forward(view); },
          forward ? webkit_back_forward_list_item_get_uri(forward) : "");
  return {};
}

Status WebKitComponent::Refresh() {
  // A reload button fetches anew, as a person who presses it expects.
  Reload(true);
  return {};
}

bool WebKitComponent::CanGoBack() const {
  return webkit_web_view_can_go_back(view_);
}

bool WebKitComponent::CanGoForward() const {
  return webkit_web_view_can_go_forward(view_);
}

bool WebKitComponent::IsLoading() const {
  return webkit_web_view_is_loading(view_);
}

void WebKitComponent::Reload(bool from_network) {
  // Nothing loaded yet: nothing to reload.
  if (!webkit_web_view_get_uri(view_)) return;
  if (from_network)
    Request([view = view_] { webkit_web_view_reload_bypass_cache(view); },
            webkit_web_view_get_uri(view_));
  else
    Request([view = view_] { webkit_web_view_reload(view); }, webkit_web_view_get_uri(view_));
}

void WebKitComponent::Stop() {
  // The person's stop ends the request too.
  load_.pending = nullptr;
  load_.sent = nullptr;
  load_.unanswered = nullptr;
  webkit_web_view_stop_loading(view_);
}

void WebKitComponent::Find(const std::string& text) {
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  found_ = {text, 0, 0};
  if (text.empty()) {
    webkit_find_controller_search_finish(find);
    signal_found.emit(found_);
    return;
  }
  webkit_find_controller_search(
      find, text.c_str(), WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
      G_MAXUINT);
}

void WebKitComponent::FindNext() {
  if (found_.text.empty()) return;
  if (found_.matches) found_.current = found_.current % found_.matches + 1;
  webkit_find_controller_search_next(webkit_web_view_get_find_controller(view_));
}

void WebKitComponent::FindPrevious() {
  if (found_.text.empty()) return;
  if (found_.matches) found_.current = found_.current <= 1 ? found_.matches : found_.current - 1;
  webkit_find_controller_search_previous(webkit_web_view_get_find_controller(view_));
}

void WebKitComponent::FindFinish() {
  found_ = {};
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
}

void WebKitComponent::OnFoundText(WebKitFindController*, guint matches, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    FindResult& found = self->found_;
    if (found.text.empty()) return;
    // Only the search itself counts; a step to the next match answers 1.
    if (found.matches == 0) found.matches = matches;
    if (found.current == 0 || found.current > found.matches) found.current = 1;
    self->signal_found.emit(found);
  });
}

void WebKitComponent::OnFailedToFindText(WebKitFindController*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    if (self->found_.text.empty()) return;
    self->found_.matches = self->found_.current = 0;
    self->signal_found.emit(self->found_);
  });
}

double WebKitComponent::Zoom() const {
  return webkit_web_view_get_zoom_level(view_);
}

void WebKitComponent::SetZoom(double level) {
  webkit_web_view_set_zoom_level(view_, level);
}

void WebKitComponent::Print() {
  printing_.Print();
}

void WebKitComponent::CancelDownload(std::uint64_t id) {
  downloads_.Cancel(id);
}

void WebKitComponent::ToggleTrackerBlocking() {
  privacy_.ToggleTrackers();
}

// A process that does not answer cannot ask (a second close after the
// engine finds it stuck goes through), and a pane with nothing in it has
// nothing to ask. A question already on the page waits for its answer.
void WebKitComponent::AskToClose(std::function<void()> may_close) {
  if (!webkit_web_view_get_uri(view_) || !webkit_web_view_get_is_web_process_responsive(view_)) {
    may_close_ = nullptr;
    return may_close();
  }
  may_close_ = std::move(may_close);
  if (!dialogs_.AsksToLeave()) webkit_web_view_try_close(view_);
}

// A page that asks for a new window gets this pane instead.
GtkWidget* WebKitComponent::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                     gpointer data) {
  return Guarded(static_cast<WebKitComponent*>(data)->report_, [&]() -> GtkWidget* {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (request && webkit_uri_request_get_uri(request)) webkit_web_view_load_request(view, request);
    return nullptr;
  });
}

// A link clicked with the middle button or with Ctrl held is the person's
// ask for a new window; what a page opens by itself stays in the pane.
gboolean WebKitComponent::OnLinkPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const guint button = webkit_navigation_action_get_mouse_button(action);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        !webkit_navigation_action_is_user_gesture(action) || !uri ||
        !(button == 2 || (button == 1 && (modifiers & GDK_CONTROL_MASK))))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    self->signal_open_window.emit(uri);
    return TRUE;
  });
}

// A page whose script never yields holds its process, and a request to the
// same site would wait behind it: end that process and ask again. A process
// that waits on a dialog of the page's is not stuck: the dialog closes and the
// request goes, but "leave this page?" is the person's to answer.
void WebKitComponent::Request(std::function<void()> request, std::string expected) {
  if (dialogs_.AsksToLeave()) {
    signal_notice.emit(_("The page asks whether to leave it: answer it first"));
    return;
  }
  load_.pending = std::move(request);
  load_.pending_loads = false;
  load_.storm_ends = 0;
  load_.expected = std::move(expected);
  asked_ = load_.expected;
  asked_at_ = g_get_monotonic_time();
  // A network process that stopped would take this request too, and never
  // answer: it is ended, and the request goes once the engine knows.
  const bool network_ended = EndStoppedNetworkProcess();
  if (network_ended)
    signal_notice.emit(
        _("The browser's network process had stopped answering: it was ended, "
          "and a new one takes this request"));
  // Asked for by the person: worth one more try after the process kept ending.
  if (ended_in_a_row_ > kRestarts) ended_in_a_row_ = kRestarts;
  restart_page_ = false;
  pages_.Forget();
  if (!network_ended) return Send();
  network_wait_.disconnect();
  network_wait_ = Glib::signal_timeout().connect(
      [this] {
        Guarded(report_, [this] {
          if (load_.pending) Send();
        });
        return false;
      },
      kNetworkEndMs);
}

void WebKitComponent::SendPastThePage() {
  if (!unblock_.connected())
    unblock_ = Glib::signal_idle().connect([this] {
      Guarded(report_, [this] {
        if (load_.pending) Send(true);
      });
      return false;
    });
}

void WebKitComponent::Send(bool end_process) {
  SpellBeforeFirstPage(view_);
  const std::function<void()> request = load_.pending;
  if (dialogs_.Open() && !end_process) {
    dialogs_.Close();
  } else if (end_process || !webkit_web_view_get_is_web_process_responsive(view_)) {
    dialogs_.Close();
    webkit_web_view_terminate_web_process(view_);
    load_.pending = request;
    load_.pending_loads = false;
  }
  // A load of the pane's own on its way is cancelled by this one, or by the
  // end of its process.
  load_.cancelled_by_us = end_process || (load_.sent && webkit_web_view_is_loading(view_));
  load_.ours_next = true;
  load_.sent = request;
  load_.unanswered = request;
  load_.sent_at = g_get_monotonic_time();
  load_.page_moves = 0;
  load_.saved_before = downloads_.SavedAnswers();
  load_.cut_off = false;
  request();
}

// While the person's request is on its way, the page cannot send the pane
// elsewhere (a reload or a jump of its own would cancel the request): the
// person's address always wins. The server's redirects and the pane's own
// pages go on.
gboolean WebKitComponent::OnDecideNavigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    LoadState& load = self->load_;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !load.pending) return FALSE;
    if (self->pages_.Coming()) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_is_redirect(action)) return FALSE;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (load.expected.empty() ? load.ours_next : SameAddress(uri, load.expected)) {
      load.ours_next = false;
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    // The request's own navigation was allowed and its load has not begun:
    // in the page's process this move stopped it, and the engine says nothing.
    // Or this move is what just cut its load off.
    if (load.sent && (load.cut_off || (!load.ours_next && load.unanswered))) {
      load.cut_off = false;
      self->SendAgain(load.sent);
      return TRUE;
    }
    // The page's own navigations, too, can drop the request before it starts.
    self->PageMoved();
    // Should the request's own not come, because it looked different from
    // what was asked or the page's moves stopped it before it asked, it goes
    // again past the page, taking the next navigation for its own.
    if (load.ours_next && !self->resend_.connected())
      self->resend_ = Glib::signal_timeout().connect(
          [self] {
            Guarded(self->report_, [self] {
              LoadState& load = self->load_;
              if (load.pending && load.ours_next && !load.pending_loads &&
                  !SameAddress(webkit_web_view_get_uri(self->view_), load.expected)) {
                load.expected.clear();
                if (!self->SendAgain(load.pending)) self->Send();
              }
            });
            return false;
          },
          kResendMs);
    return TRUE;
  });
}

// The engine found the process stuck after the request went out.
void WebKitComponent::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    if (!webkit_web_view_get_is_web_process_responsive(view) && self->load_.pending &&
        !self->dialogs_.Open())
      self->Send();
  });
}

// A request is pending until the load it began ends, however it ends: a page
// or a failure, nothing at all (a 204, a download, a jump within the page).
void WebKitComponent::OnLoading(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    LoadState& load = self->load_;
    if (!load.pending) return;
    if (webkit_web_view_is_loading(view))
      load.pending_loads = load.pending_loads || !load.ours_next;
    else if (load.pending_loads ||
             // the request's own navigation was a jump within the page
             (!load.ours_next && !load.expected.empty() &&
              SameAddress(webkit_web_view_get_uri(view), load.expected)))
      load.pending = nullptr;
  });
}

void WebKitComponent::PageMoved() {
  LoadState& load = load_;
  if (!load.unanswered || g_get_monotonic_time() - load.sent_at > kStormUs ||
      ++load.page_moves < kStormMoves)
    return;
  SendAgain(load.unanswered);
}

bool WebKitComponent::SendAgain(std::function<void()> request) {
  if (load_.storm_ends >= kRestarts) return false;
  ++load_.storm_ends;
  load_.unanswered = nullptr;
  load_.pending = std::move(request);
  SendPastThePage();
  return true;
}

void WebKitComponent::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    const char* uri = webkit_web_view_get_uri(view);
    LoadState& load = self->load_;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        // The request's own load, once its navigation came. One that starts
        // before is the page's: the view shows the request's address from
        // the moment it goes, so that tells nothing.
        if (!load.ours_next) {
          load.unanswered = nullptr;
          if (load.pending) load.pending_loads = true;
        }
        self->signal_loading.emit(true);
        [[fallthrough]];
      case WEBKIT_LOAD_REDIRECTED:
        load.redirects = event == WEBKIT_LOAD_STARTED ? 0 : load.redirects + 1;
        load.requested = uri ? uri : "";
        self->pages_.Await(load.requested);
        break;
      case WEBKIT_LOAD_COMMITTED:
        self->Committed(uri);
        break;
      case WEBKIT_LOAD_FINISHED:
        self->signal_loading.emit(false);
        self->pages_.Answered();
        break;
    }
  });
}

// The new page is the page now: what it does is no longer the request's, and
// nothing of the old page stays over it.
void WebKitComponent::Committed(const char* uri) {
  // A load of the page's that was on its way before the request went can
  // come up first; the request, whose navigation is still to come, goes on.
  WebKitWebResource* page = webkit_web_view_get_main_resource(view_);
  if (!load_.pending || !load_.ours_next || load_.expected.empty() || !page ||
      SameAddress(webkit_web_resource_get_uri(page), load_.expected)) {
    load_.pending = nullptr;
    load_.sent = nullptr;
    load_.unanswered = nullptr;
    load_.ours_next = false;
  }
  // A page the person asked for came up: the process runs. The component's
  // own page after an end proves nothing of the kind.
  if (!std::exchange(restart_page_, false)) ended_in_a_row_ = 0;
  dialogs_.Close();
  dialogs_.NewPage();
  downloads_.NewPage();
  DropWarm();
  DrawPlainAgain();
  signal_trouble.emit("");
  signal_committed.emit(
      {ShownAddress(uri ? uri : ""), pages_.Arriving() ? Security::Own : SecurityOf(view_, uri)});
  pages_.Answered();
  permissions_.NewPage();
  moves_.NewPage(uri);
  privacy_.NewPage();
  if (!shown_) {
    shown_ = true;
    ShowEmptyPaneInTheme();
  }
  // The engine refuses ports that belong to other services (mail, X11 ...)
  // by showing an empty page in place of the address.
  const std::string asked = std::exchange(load_.requested, std::string());
  if (g_strcmp0(uri, "about:blank") == 0 && IsWeb(asked))
    pages_.Show(BlockedPortPage(asked), asked);
}

gboolean WebKitComponent::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    // A load of the page's own that failed (or became a download) leaves the
    // person's request on its way.
    LoadState& load = self->load_;
    const bool ours = load.expected.empty() ? !load.ours_next : SameAddress(uri, load.expected);
    self->pages_.Answered();
    // Cancelled by no one of ours: the page went elsewhere by itself (a
    // download it started, its own stop) and took the request's place.
    if (ours && load.sent &&
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
        !std::exchange(load.cancelled_by_us, false) && self->SendAgain(load.sent))
      return TRUE;
    // Cut off: by an answer saved as a download or with nothing to show,
    // which ends the request, or by a move of the page's, whose decision
    // comes right after and sends it again. A moment tells the two apart.
    if (ours && load.sent && !load.cancelled_by_us &&
        self->downloads_.SavedAnswers() == load.saved_before &&
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      load.pending = load.sent;
      load.cut_off = true;
      self->cut_off_.disconnect();
      self->cut_off_ = Glib::signal_timeout().connect(
          [self] {
            if (std::exchange(self->load_.cut_off, false)) self->load_.pending = nullptr;
            return false;
          },
          kCutOffMs);
      return FALSE;
    }
    if (ours) load.pending = nullptr;
    if (NothingFailed(error)) return FALSE;
    LoadError failed;
    failed.uri = uri ? uri : "";
    if (error) {
      failed.domain = error->domain;
      failed.code = error->code;
      failed.message = error->message ? error->message : "";
    }
    failed.refusal = RefusalOf(error);
    failed.redirects = self->load_.redirects;
    self->pages_.Show(HttpsFirstFailed(failed, self->privacy_.PlainOnOffer()), failed.uri);
    return TRUE;
  });
}

// TLS errors are fatal: the page says why, and offers no way on to that
// address; only an https address tried first offers the one typed, over http.
gboolean WebKitComponent::OnLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                    GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    self->load_.pending = nullptr;
    LoadError failed;
    failed.uri = uri ? uri : "";
    // Even flags the engine leaves out say that it did not verify.
    failed.certificate = errors ? errors : G_TLS_CERTIFICATE_GENERIC_ERROR;
    self->pages_.Show(HttpsFirstFailed(failed, self->privacy_.PlainOnOffer()), failed.uri);
    return TRUE;
  });
}

// Frissítés loads the page again. Showing that page starts a new process, so
// a process that ends again at once is not started without end.
void WebKitComponent::OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    // A dialog of a page that is gone never stays over what follows.
    self->dialogs_.Close();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->MayRestart()) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) {
      // No page was shown: a new process starts as quietly as the first did.
      self->DropWarm();
      self->Warm();
      return;
    }
    self->restart_page_ = true;
    const bool memory =
        Engine::Get().TakeEndedForMemory() || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    self->pages_.Show(ProcessEndedPage(uri, memory), uri);
  });
}

bool WebKitComponent::MayRestart() {
  if (++ended_in_a_row_ <= kRestarts) return true;
  signal_trouble.emit(
      _("The engine's process that shows pages ended each time it started, so it is not started "
        "again. Type an address or press Frissítés to try once more."));
  return false;
}

void WebKitComponent::OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_,
          [&] { self->signal_progress.emit(webkit_web_view_get_estimated_load_progress(view)); });
}

void WebKitComponent::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint,
                                    gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    const char* link = webkit_hit_test_result_context_is_link(hit)
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : nullptr;
    self->signal_hovered.emit(link ? ShownAddress(link) : std::string());
  });
}

// Until the first page, the pane is drawn in the theme's colour for views;
// from then on pages get the engine's own background, as they expect.
void WebKitComponent::ShowEmptyPaneInTheme() {
  GdkRGBA colour{1, 1, 1, 1};
  if (!shown_)
    gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(view_)),
                                   "theme_base_color", &colour);
  colour.alpha = 1;
  webkit_web_view_set_background_color(view_, &colour);
}

void WebKitComponent::OnStyleUpdated(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  Guarded(self->report_, [&] {
    if (!self->shown_) self->ShowEmptyPaneInTheme();
  });
}

void WebKitComponent::Warm() {
  warmed_ = true;
  SpellBeforeFirstPage(view_);
  if (webkit_web_view_get_uri(view_)) return;
  warm_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view_)));
  webkit_web_view_load_uri(warm_, "about:blank");
}

void WebKitComponent::DropWarm() {
  if (warm_) g_object_unref(std::exchange(warm_, nullptr));
}

std::unique_ptr<Component> CreateComponent(Report report) {
  return std::make_unique<WebKitComponent>(std::move(report));
}

}  // namespace browser
