#include "browser/WebKitEngine.h"

#include "browser/WebKitComponent.h"
#include "framework/Application.h"

namespace browser {

namespace {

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

// Downloads start on the context; the pane whose view asked for one gets it.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitComponent* owner = WebKitComponent::Of(webkit_download_get_web_view(download));
  if (owner)
    owner->OnDownloadStarted(download);
  else
    webkit_download_cancel(download);
}

[[maybe_unused]] const bool registered = (framework::AddInitProc([] { Engine::Get(); }), true);

}  // namespace

Engine& Engine::Get() {
  static Engine* engine = new Engine();  // lives as long as the process
  return *engine;
}

Engine::Engine() {
  // Mesa would keep compiled shaders under ~/.cache; the program keeps nothing.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  software_rendering_ = !HasRenderNode();
}

}  // namespace browser
