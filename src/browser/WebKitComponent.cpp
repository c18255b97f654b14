// The component on WebKitGTK: the only place that speaks to the engine.
#include <glib/gi18n.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include <glibmm/main.h>

#include "browser/Address.h"
#include "browser/Component.h"
#include "framework/Application.h"

namespace browser {

namespace {

WebKitWebContext* g_context = nullptr;
bool g_software_rendering = false;

// Without a GPU the engine composites pages with software GL, which costs
// hundreds of milliseconds per page and much memory; drawing without
// compositing is then faster. With a GPU, compositing is the faster path.
bool HasRenderNode() {
  if (g_getenv("LIBGL_ALWAYS_SOFTWARE")) return false;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    found = found || g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

// A signal of the engine comes through C: nothing may unwind out of it.
template <class F>
auto Guarded(F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    framework::Application->ShowException(std::current_exception());
    return decltype(body())();
  }
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The program writes nothing, so it saves nothing either.
  webkit_download_cancel(download);
}

// The engine is set up once per process, before any view exists.
void InitializeEngine() {
  // Mesa would keep compiled shaders under ~/.cache; the program keeps nothing.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
  g_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(g_context, TRUE);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(g_context);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(g_context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  g_software_rendering = !HasRenderNode();
}

[[maybe_unused]] const bool registered = (framework::AddInitProc(&InitializeEngine), true);

class WebKitComponent final : public Component {
 public:
  WebKitComponent() {
    if (!g_context) InitializeEngine();
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(g_context)));
    if (g_software_rendering)
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    widget_ = Glib::wrap(GTK_WIDGET(view_));
    // Once the window is on the screen and idle, a hidden view that shares the
    // pane's web process starts it while the person types, so the first Enter
    // does not wait for it. The hidden view has the history entry that this
    // makes; the pane has none.
    widget_->signal_map().connect([this] {
      if (!warm_idle_.connected() && !warmed_)
        warm_idle_ = Glib::signal_idle().connect([this] {
          warmed_ = true;
          if (webkit_web_view_get_uri(view_)) return false;
          warm_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view_)));
          webkit_web_view_load_uri(warm_, "about:blank");
          return false;
        });
    });
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), nullptr);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  }

  ~WebKitComponent() override {
    warm_idle_.disconnect();
    DropWarm();
    g_object_unref(view_);
  }

  Gtk::Widget& View() override { return *widget_; }

  Status Navigate(const WideString& address) override {
    const std::optional<std::string> text = ToUtf8(address);
    if (!text) return {E_INVALIDARG, _("The address is not valid text")};
    const Address read = ReadAddress(*text);
    switch (read.kind) {
      case Address::Kind::Empty:
        return {};
      case Address::Kind::Invalid:
        return {E_INVALIDARG, read.reason};
      case Address::Kind::Url:
        Request([view = view_, url = read.url] { webkit_web_view_load_uri(view, url.c_str()); });
        return {};
    }
    return {};
  }

  Status GoBack() override {
    if (!webkit_web_view_can_go_back(view_)) return {E_FAIL, _("There is no page to go back to")};
    Request([view = view_] { webkit_web_view_go_back(view); });
    return {};
  }

  Status GoForward() override {
    if (!webkit_web_view_can_go_forward(view_))
      return {E_FAIL, _("There is no page to go forward to")};
    Request([view = view_] { webkit_web_view_go_forward(view); });
    return {};
  }

  Status Refresh() override {
    // Nothing loaded yet: nothing to reload.
    if (!webkit_web_view_get_uri(view_)) return {};
    // A reload button fetches anew, as a person who presses it expects.
    Request([view = view_] { webkit_web_view_reload_bypass_cache(view); });
    return {};
  }

 private:
  // A page that asks for a new window gets this pane instead.
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    return Guarded([&]() -> GtkWidget* {
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (request && webkit_uri_request_get_uri(request))
        webkit_web_view_load_request(view, request);
      return nullptr;
    });
  }

  // A page whose script never yields holds its process, and a request to the
  // same site would wait behind it: end that process and ask again.
  void Request(std::function<void()> request) {
    pending_ = std::move(request);
    Send();
  }

  void Send() {
    if (!webkit_web_view_get_is_web_process_responsive(view_))
      webkit_web_view_terminate_web_process(view_);
    pending_();
  }

  // The engine found the process stuck after the request went out.
  static void OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
    Guarded([&] {
      auto* self = static_cast<WebKitComponent*>(data);
      if (!webkit_web_view_get_is_web_process_responsive(view) && self->pending_) self->Send();
    });
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<WebKitComponent*>(data);
    self->pending_ = nullptr;
    self->DropWarm();
  }

  void DropWarm() {
    if (warm_) g_object_unref(std::exchange(warm_, nullptr));
  }

  // The process that showed the page ended: say so in the pane, where a blank
  // page would leave the person guessing. Frissítés loads the page again.
  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer) {
    Guarded([&] {
      if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
      const char* uri = webkit_web_view_get_uri(view);
      gchar* shown = g_markup_escape_text(uri ? uri : "", -1);
      // TRANSLATORS: %s is the page's address; the second %s says how the
      // process ended, one of the two phrases that follow.
      gchar* what = g_strdup_printf(_("The process that showed <b>%s</b> %s."), shown,
                                    reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                        ? _("used too much memory and was ended")
                                        : _("ended unexpectedly"));
      const char* stopped = _("The page stopped");
      gchar* page = g_strdup_printf(
          "<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
          "<body style='font-family:sans-serif;margin:2em;color:#333;background:#fff'>"
          "<h2>%s</h2><p>%s</p><p>%s</p></body></html>",
          stopped, stopped, what,
          // TRANSLATORS: Frissítés is the caption of the reload button, which
          // stays as it is in every language.
          _("Press Frissítés to load it again."));
      webkit_web_view_load_alternate_html(view, page, uri, nullptr);
      g_free(page);
      g_free(what);
      g_free(shown);
    });
  }

  WebKitWebView* warm_ = nullptr;
  sigc::connection warm_idle_;
  bool warmed_ = false;
  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  std::function<void()> pending_;  // the last request until its page commits
};

}  // namespace

std::unique_ptr<Component> CreateComponent() {
  return std::make_unique<WebKitComponent>();
}

}  // namespace browser
