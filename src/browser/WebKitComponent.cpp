// Navigation, recovery and the pane's commands.
#include "browser/WebKitComponent.h"

#include <glib/gi18n.h>

#include "browser/Address.h"
#include "browser/WebKitEngine.h"
#include "framework/Exceptions.h"

namespace browser {

namespace {

constexpr const char* kOwnerKey = "bongeszo-component";

// A process that ends again before any page came up is not started again
// more often than this, until the person asks for a page.
constexpr unsigned kRestarts = 3;

Security SecurityOf(WebKitWebView* view, const char* uri) {
  if (!uri || !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:")))
    return Security::None;
  GTlsCertificate* certificate = nullptr;
  GTlsCertificateFlags errors{};
  // TLS errors are fatal, so a page shown over https has a verified certificate.
  return webkit_web_view_get_tls_info(view, &certificate, &errors) && errors == 0
             ? Security::Verified
             : Security::Insecure;
}

}  // namespace

WebKitComponent::WebKitComponent(Report report) : report_(std::move(report)) {
  Engine& engine = Engine::Get();
  engine.RequireSandbox();
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(engine.Context())));
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  if (engine.SoftwareRendering())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  widget_ = Glib::wrap(GTK_WIDGET(view_));
  // Once the window is on the screen and idle, a hidden view that shares the
  // pane's web process starts it while the person types, so the first Enter
  // does not wait for it. The hidden view has the history entry that this
  // makes; the pane has none.
  widget_->signal_map().connect([this] {
    if (warm_idle_.connected() || warmed_) return;
    warm_idle_ = Glib::signal_idle().connect([this] {
      Guarded([this] { Warm(); });
      return false;
    });
  });
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(OnLoading), this);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(OnProgress), this);
  g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  g_signal_connect(find, "found-text", G_CALLBACK(OnFoundText), this);
  g_signal_connect(find, "failed-to-find-text", G_CALLBACK(OnFailedToFindText), this);
  ConnectPages();
  ConnectMenus();
  ConnectDownloads();
  ConnectDialogs();
}

WebKitComponent::~WebKitComponent() {
  CloseDialog();
  warm_idle_.disconnect();
  DropWarm();
  for (auto& [id, download] : downloads_) {
    g_signal_handlers_disconnect_by_data(download, this);
    webkit_download_cancel(download);
    g_object_unref(download);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
  g_object_unref(view_);
}

WebKitComponent* WebKitComponent::Of(WebKitWebView* view) {
  return view ? static_cast<WebKitComponent*>(g_object_get_data(G_OBJECT(view), kOwnerKey))
              : nullptr;
}

Status WebKitComponent::Navigate(const WideString& address) {
  const std::optional<std::string> text = ToUtf8(address);
  if (!text) return {E_INVALIDARG, _("The address is not valid text")};
  const Address read = ReadAddress(*text);
  switch (read.kind) {
    case Address::Kind::Empty:
      return {};
    case Address::Kind::Invalid:
      return {E_INVALIDARG, read.reason};
    case Address::Kind::Url:
      // Declined: nothing is loaded, and nothing failed.
      if (read.login && !signal_confirm_login.emit(*read.login)) return {};
      Request([view = view_, url = read.url] { webkit_web_view_load_uri(view, url.c_str()); });
      return {};
  }
  return {};
}

Status WebKitComponent::GoBack() {
  if (!CanGoBack()) return {E_FAIL, _("There is no page to go back to")};
  Request([view = view_] { webkit_web_view_go_back(view); });
  return {};
}

Status WebKitComponent::GoForward() {
  if (!CanGoForward()) return {E_FAIL, _("There is no page to go forward to")};
  Request([view = view_] { webkit_web_view_go_forward(view); });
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
    Request([view = view_] { webkit_web_view_reload_bypass_cache(view); });
  else
    Request([view = view_] { webkit_web_view_reload(view); });
}

void WebKitComponent::Stop() {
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
  self->Guarded([&] {
    if (self->found_.text.empty()) return;
    // Only the search itself counts; a step to the next match answers 1.
    if (self->found_.matches == 0) self->found_.matches = matches;
    if (self->found_.current == 0 || self->found_.current > self->found_.matches)
      self->found_.current = 1;
    self->signal_found.emit(self->found_);
  });
}

void WebKitComponent::OnFailedToFindText(WebKitFindController*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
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

// Printing goes on after the dialog closes, and may outlive the pane: the
// operation keeps itself and a copy of the report until it finishes.
void WebKitComponent::Print() {
  // Nothing loaded yet: nothing to print.
  if (!webkit_web_view_get_uri(view_)) return;
  WebKitPrintOperation* print = webkit_print_operation_new(view_);
  g_signal_connect_data(
      print, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
        const Report& report = *static_cast<Report*>(data);
        try {
          gchar* line = g_strdup_printf(_("The page could not be printed: %s"), error->message);
          std::string text = line;
          g_free(line);
          throw framework::Exception(std::move(text));
        } catch (...) {
          report(std::current_exception());
        }
      }),
      new Report(report_), +[](gpointer data, GClosure*) { delete static_cast<Report*>(data); },
      GConnectFlags{});
  g_signal_connect(print, "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }),
                   nullptr);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  if (webkit_print_operation_run_dialog(print, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
    g_object_unref(print);
}

// A page that asks for a new window gets this pane instead.
GtkWidget* WebKitComponent::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                     gpointer data) {
  return static_cast<WebKitComponent*>(data)->Guarded([&]() -> GtkWidget* {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (request && webkit_uri_request_get_uri(request)) webkit_web_view_load_request(view, request);
    return nullptr;
  });
}

// A page whose script never yields holds its process, and a request to the
// same site would wait behind it: end that process and ask again. A process
// that waits on a dialog of the page's is not stuck: the dialog closes and the
// request goes, but "leave this page?" is the person's to answer.
void WebKitComponent::Request(std::function<void()> request) {
  if (DialogAsksToLeave()) {
    signal_notice.emit(_("The page asks whether to leave it: answer it first"));
    return;
  }
  pending_ = std::move(request);
  pending_loads_ = false;
  // Asked for by the person: worth one more try after the process kept ending.
  if (ended_in_a_row_ > kRestarts) ended_in_a_row_ = kRestarts;
  restart_page_ = false;
  Send();
}

void WebKitComponent::Send() {
  const std::function<void()> request = pending_;
  if (DialogOpen()) {
    CloseDialog();
  } else if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    webkit_web_view_terminate_web_process(view_);
    pending_ = request;
    pending_loads_ = false;
  }
  request();
}

// The engine found the process stuck after the request went out.
void WebKitComponent::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    if (!webkit_web_view_get_is_web_process_responsive(view) && self->pending_ &&
        !self->DialogOpen())
      self->Send();
  });
}

// A request is pending until the load it began ends, however it ends: a page
// or a failure, nothing at all (a 204, a download, a jump within the page).
void WebKitComponent::OnLoading(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    if (!self->pending_) return;
    if (webkit_web_view_is_loading(view))
      self->pending_loads_ = true;
    else if (self->pending_loads_)
      self->pending_ = nullptr;
  });
}

void WebKitComponent::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->signal_loading.emit(true);
        break;
      case WEBKIT_LOAD_COMMITTED: {
        // The new page is the page now: what it does is no longer the
        // request's, and nothing of the old page stays over it.
        self->pending_ = nullptr;
        // A page the person asked for came up: the process runs. The
        // component's own page after an end proves nothing of the kind.
        if (!std::exchange(self->restart_page_, false)) self->ended_in_a_row_ = 0;
        self->CloseDialog();
        self->DropWarm();
        self->signal_trouble.emit("");
        const char* uri = webkit_web_view_get_uri(view);
        self->signal_committed.emit({ShownAddress(uri ? uri : ""), SecurityOf(view, uri)});
        break;
      }
      case WEBKIT_LOAD_FINISHED:
        self->signal_loading.emit(false);
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
    }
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
  self->Guarded(
      [&] { self->signal_progress.emit(webkit_web_view_get_estimated_load_progress(view)); });
}

void WebKitComponent::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint,
                                    gpointer data) {
  auto* self = static_cast<WebKitComponent*>(data);
  self->Guarded([&] {
    const char* link = webkit_hit_test_result_context_is_link(hit)
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : nullptr;
    self->signal_hovered.emit(link ? ShownAddress(link) : std::string());
  });
}

void WebKitComponent::Warm() {
  warmed_ = true;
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
