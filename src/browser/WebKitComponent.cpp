// The component on WebKitGTK: the only place that speaks to the engine.
#include <webkit2/webkit2.h>

#include "browser/Address.h"
#include "browser/Component.h"
#include "framework/Application.h"

namespace browser {

namespace {

WebKitWebContext* g_context = nullptr;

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
}

[[maybe_unused]] const bool registered = (framework::AddInitProc(&InitializeEngine), true);

class WebKitComponent final : public Component {
 public:
  WebKitComponent() {
    if (!g_context) InitializeEngine();
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(g_context)));
    widget_ = Glib::wrap(GTK_WIDGET(view_));
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), nullptr);
  }

  ~WebKitComponent() override { g_object_unref(view_); }

  Gtk::Widget& View() override { return *widget_; }

  Status Navigate(const std::u16string& address) override {
    gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(address.data()),
                                  static_cast<glong>(address.size()), nullptr, nullptr, nullptr);
    if (!text) return {E_INVALIDARG, "The address is not valid text"};
    const Address read = ReadAddress(text);
    g_free(text);
    switch (read.kind) {
      case Address::Kind::Empty:
        return {};
      case Address::Kind::Invalid:
        return {E_INVALIDARG, read.reason};
      case Address::Kind::Url:
        webkit_web_view_load_uri(view_, read.url.c_str());
        return {};
    }
    return {};
  }

  Status GoBack() override {
    if (!webkit_web_view_can_go_back(view_)) return {E_FAIL, "There is no page to go back to"};
    webkit_web_view_go_back(view_);
    return {};
  }

  Status GoForward() override {
    if (!webkit_web_view_can_go_forward(view_)) return {E_FAIL, "There is no page to go forward to"};
    webkit_web_view_go_forward(view_);
    return {};
  }

  Status Refresh() override {
    // Nothing loaded yet: nothing to reload.
    if (!webkit_web_view_get_uri(view_)) return {};
    // A reload button fetches anew, as a person who presses it expects.
    webkit_web_view_reload_bypass_cache(view_);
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

  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<Component> CreateComponent() { return std::make_unique<WebKitComponent>(); }

}  // namespace browser
