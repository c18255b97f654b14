// What the engine sends and to whom: trackers blocked by the engine's content
// rules, third-party cookies refused, no prefetching, the privacy signal.
#include "browser/WebKitPrivacy.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include <glibmm/main.h>

#include "browser/WebKitEngine.h"
#include "framework/Application.h"
#include "framework/GLibMemory.h"

namespace browser {

namespace {

using GText = framework::GChars;

constexpr const char* kTrackers = "trackers";

// The blocked requests of a page are told once, when they have come to a rest.
constexpr unsigned kBlockedSettleMs = 500;

// The tracker rules, compiled once when the package was built and loaded at
// start. An engine of another version cannot read that store: the rules that
// come with it are compiled anew then, in a folder that is gone once they are
// loaded, since the program keeps nothing.
class TrackerFilter {
 public:
  static TrackerFilter& Get() {
    static TrackerFilter* filter = new TrackerFilter();  // lives as long as the process
    return *filter;
  }

  void Load() {
    if (store_) return;
    const std::string folder = framework::OwnFile("filters/store", BONGESZO_DATA_DIR "/filters");
    store_ = webkit_user_content_filter_store_new(folder.c_str());
    webkit_user_content_filter_store_load(store_, kTrackers, nullptr, OnLoaded, this);
  }

  // `ready` runs when the rules are there (at once when they already are),
  // and when pages can wait for them no longer (compiled anew, or failed).
  sigc::connection WhenReady(std::function<void()> ready) {
    if (!Loading()) ready();
    return ready_.connect(std::move(ready));
  }
  WebKitUserContentFilter* Filter() const { return filter_; }
  // The rules compiled with the package are being read: a matter of
  // milliseconds, which a page waits for.
  bool Loading() const { return store_ && !filter_ && trouble_.empty() && folder_.empty(); }
  // Why no tracker is blocked; empty while nothing went wrong.
  const std::string& Trouble() const { return trouble_; }

 private:
  static void OnLoaded(GObject* store, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<TrackerFilter*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (filter) return self->Ready(filter);
    g_error_free(error);
    self->Compile();
  }

  void Compile() {
    const std::string rules =
        framework::OwnFile("filters/trackers.json", BONGESZO_DATA_DIR "/trackers.json");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    GText folder(g_build_filename(
        runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir(),
        "bongeszo-rules-XXXXXX", nullptr));
    if (!g_mkdtemp(folder.get())) return Failed(g_strerror(errno));
    folder_ = folder.get();
    std::fprintf(stderr, "%s\n",
                 _("bongeszo: the tracker rules were compiled for another version of the engine; "
                   "compiling them for this one, which takes a while"));
    g_object_unref(store_);
    store_ = webkit_user_content_filter_store_new(folder_.c_str());
    GFile* file = g_file_new_for_path(rules.c_str());
    webkit_user_content_filter_store_save_from_file(store_, kTrackers, file, nullptr, OnCompiled,
                                                    this);
    g_object_unref(file);
    ready_.emit();  // pages do not wait that long
  }

  static void OnCompiled(GObject* store, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<TrackerFilter*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    // The engine holds the compiled rules in memory; the files go.
    if (GDir* dir = g_dir_open(self->folder_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir))
        g_unlink((self->folder_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(self->folder_.c_str());
    if (filter) return self->Ready(filter);
    const std::string why = error->message;
    g_error_free(error);
    self->Failed(why);
  }

  void Ready(WebKitUserContentFilter* filter) {
    filter_ = filter;
    ready_.emit();
  }

  void Failed(const std::string& why) {
    GText line(g_strdup_printf(_("Trackers are not blocked: their rules could not be loaded (%s)"),
                               why.c_str()));
    trouble_ = line.get();
    std::fprintf(stderr, "bongeszo: %s\n", trouble_.c_str());
    ready_.emit();  // what waited for the rules goes without them
  }

  WebKitUserContentFilterStore* store_ = nullptr;
  WebKitUserContentFilter* filter_ = nullptr;
  std::string folder_;
  std::string trouble_;
  sigc::signal<void()> ready_;
};

// The engine tells nothing of the loads that its rules block: an element
// whose load failed before it ever started was blocked. Its address comes
// from a world of the program's own, which the page's scripts cannot reach.
constexpr const char* kWorld = "bongeszo";
constexpr const char* kFailedLoads =
    "addEventListener('error', e => {"
    " const t = e.target; if (!t || t === window) return;"
    " const u = t.currentSrc || t.src || t.href || t.data;"
    " if (typeof u === 'string' && /^https?:/.test(u))"
    "  window.webkit.messageHandlers.bongeszoFailed.postMessage(u);"
    "}, true);";

// The site of a web address; "" for any other.
std::string SiteOf(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return {};
  const char* scheme = g_uri_get_scheme(parsed);
  std::string host =
      (g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0) && g_uri_get_host(parsed)
          ? g_uri_get_host(parsed)
          : "";
  g_uri_unref(parsed);
  return host;
}

}  // namespace

void ProtectContext(WebKitWebContext* context) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  webkit_website_data_manager_set_itp_enabled(data, TRUE);
  const std::string modules = framework::OwnFile("web-extensions", BONGESZO_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_directory(context, modules.c_str());
  TrackerFilter::Get().Load();
}

Privacy::Privacy(WebKitWebView* view, Report report) : view_(view), report_(std::move(report)) {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Nothing is fetched, looked up or connected to that the person did not ask
  // for: no prefetching of names, links or connections.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (const char* ahead :
         {"LinkDNSPrefetch", "LinkPrefetch", "LinkPreconnect", "LinkPreconnectEarlyHints"})
      if (g_strcmp0(id, ahead) == 0) webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
  // Without WebRTC no page can ask for the machine's local addresses.
  webkit_settings_set_enable_webrtc(settings, FALSE);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  WebKitUserScript* failed = webkit_user_script_new_for_world(
      kFailedLoads, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, failed);
  webkit_user_script_unref(failed);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "bongeszoFailed",
                                                                       kWorld);
  g_signal_connect(content, "script-message-received::bongeszoFailed", G_CALLBACK(OnFailedLoad),
                   this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(OnResourceStarted), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnPolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  ready_ = TrackerFilter::Get().WhenReady([this] {
    Guarded(report_, [this] {
      Apply(SiteOf(webkit_web_view_get_uri(view_)));
      ReleaseHeld(true);
    });
  });
}

Privacy::~Privacy() {
  ReleaseHeld(false);
  ready_.disconnect();
  blocked_wait_.disconnect();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
}

void Privacy::ReleaseHeld(bool go) {
  for (WebKitPolicyDecision* decision : std::exchange(held_, {})) {
    if (go) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      Apply(SiteOf(request ? webkit_uri_request_get_uri(request) : nullptr));
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    g_object_unref(decision);
  }
}

// The rules apply to every site but those the person let through.
void Privacy::Apply(const std::string& host) {
  WebKitUserContentFilter* filter = TrackerFilter::Get().Filter();
  if (!filter) return;
  const bool block = !let_through_.contains(host);
  if (block == filter_on_) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  if (block)
    webkit_user_content_manager_add_filter(content, filter);
  else
    webkit_user_content_manager_remove_filter(content, filter);
  filter_on_ = block;
}

void Privacy::ToggleTrackers() {
  const std::string host = SiteOf(webkit_web_view_get_uri(view_));
  if (host.empty()) {
    signal_notice.emit(_("Trackers are blocked on web pages only, and none is on screen"));
    return;
  }
  if (!TrackerFilter::Get().Trouble().empty()) {
    signal_notice.emit(TrackerFilter::Get().Trouble());
    return;
  }
  const bool was_blocking = !let_through_.contains(host);
  if (was_blocking)
    let_through_.insert(host);
  else
    let_through_.erase(host);
  Apply(host);
  // Told once the page came up again, over the line of the page itself.
  reloaded_notice_ =
      framework::Printf(was_blocking ? _("Trackers on %s are let through until the window closes")
                                     : _("Trackers on %s are blocked again"),
                        host);
  webkit_web_view_reload(view_);
}

bool Privacy::Blocking() const {
  return !let_through_.contains(SiteOf(webkit_web_view_get_uri(view_)));
}

void Privacy::TryHttpsFirst(const std::string& https, const std::string& plain) {
  https_ = https;
  plain_ = https.empty() ? std::string() : plain;
}

void Privacy::NewPage() {
  blocked_ = 0;
  blocked_told_ = false;
  blocked_wait_.disconnect();
  started_.clear();
  // The page that the person reloaded to let trackers through or not: that
  // is what the line says, and no count over it.
  if (!reloaded_notice_.empty()) {
    blocked_told_ = true;
    signal_notice.emit(std::exchange(reloaded_notice_, std::string()));
  }
  // The address typed without a scheme came up, over https or as a page of ours.
  https_.clear();
  plain_.clear();
  if (!TrackerFilter::Get().Trouble().empty() && !trouble_told_ &&
      !SiteOf(webkit_web_view_get_uri(view_)).empty()) {
    trouble_told_ = true;
    signal_notice.emit(TrackerFilter::Get().Trouble());
  }
}

// Before a page is asked for, its site's rules are in place.
gboolean Privacy::OnPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Privacy*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // A page asked for at start (an address on the command line) waits for
    // the rules, so that its trackers are blocked too.
    if (TrackerFilter::Get().Loading()) {
      self->held_.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
      return TRUE;
    }
    self->Apply(SiteOf(request ? webkit_uri_request_get_uri(request) : nullptr));
    return FALSE;
  });
}

void Privacy::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Privacy*>(data);
  Guarded(self->report_, [&] {
    if (event == WEBKIT_LOAD_FINISHED && self->blocked_ && !self->blocked_told_ &&
        !self->blocked_wait_.connected())
      self->TellBlocked();
  });
}

void Privacy::OnResourceStarted(WebKitWebView*, WebKitWebResource* resource,
                                WebKitURIRequest* request, gpointer data) {
  auto* self = static_cast<Privacy*>(data);
  Guarded(self->report_, [&] {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) uri = webkit_web_resource_get_uri(resource);
    if (uri) self->started_.insert(uri);
  });
}

void Privacy::OnFailedLoad(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer data) {
  auto* self = static_cast<Privacy*>(data);
  Guarded(self->report_, [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GText uri(jsc_value_to_string(value));
    if (!self->filter_on_ || self->started_.contains(uri.get())) return;
    ++self->blocked_;
    if (self->blocked_told_) return;
    self->blocked_wait_.disconnect();
    self->blocked_wait_ = Glib::signal_timeout().connect(
        [self] {
          Guarded(self->report_, [&] {
            if (!webkit_web_view_is_loading(self->view_)) self->TellBlocked();
          });
          return false;
        },
        kBlockedSettleMs);
  });
}

void Privacy::TellBlocked() {
  blocked_wait_.disconnect();
  blocked_told_ = true;
  signal_notice.emit(framework::Printf(
      ngettext("%u request to trackers was blocked (Ctrl+Shift+B lets them through on this site)",
               "%u requests to trackers were blocked (Ctrl+Shift+B lets them through on this "
               "site)",
               blocked_),
      blocked_));
}

}  // namespace browser
