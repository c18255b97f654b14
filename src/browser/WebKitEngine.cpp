#include "browser/WebKitEngine.h"

#include <unistd.h>

#include <glib/gi18n.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/Component.h"
#include "framework/GLibMemory.h"

namespace browser {

bool SameAddress(const char* uri, const std::string& expected) {
  if (!uri) return false;
  if (expected == uri) return true;
  auto written = [](const char* text) {
    GUri* parsed = g_uri_parse(
        text,
        GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_PARSE_RELAXED),
        nullptr);
    if (!parsed) return std::string(text);
    framework::GChars joined(g_uri_to_string(parsed));
    g_uri_unref(parsed);
    return std::string(joined.get());
  };
  return written(uri) == written(expected.c_str());
}

std::string ReadProcFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

// The engine starts its processes from the main thread, those that show
// pages inside its sandbox a process or two further down: the main threads'
// children alone are read.
void ForEachBelow(pid_t parent, const std::function<void(pid_t)>& each) {
  const std::string self = std::to_string(parent);
  std::istringstream children(ReadProcFile("/proc/" + self + "/task/" + self + "/children"));
  for (pid_t child; children >> child;) {
    each(child);
    ForEachBelow(child, each);
  }
}

}  // namespace

void ForEachEngineProcess(std::string_view name, const std::function<void(pid_t)>& each) {
  ForEachBelow(getpid(), [&](pid_t pid) {
    if (ReadProcFile("/proc/" + std::to_string(pid) + "/comm").rfind(name, 0) == 0) each(pid);
  });
}

namespace {

// What the machine has for the program: its memory, or less where the
// program's control group (of either hierarchy) is given less.
guint64 MachineMemory() {
  guint64 memory =
      static_cast<guint64>(sysconf(_SC_PHYS_PAGES)) * static_cast<guint64>(sysconf(_SC_PAGESIZE));
  std::vector<std::string> limits = {"/sys/fs/cgroup/memory.max",
                                     "/sys/fs/cgroup/memory/memory.limit_in_bytes"};
  gchar* groups = nullptr;
  if (g_file_get_contents("/proc/self/cgroup", &groups, nullptr, nullptr)) {
    gchar** lines = g_strsplit(groups, "\n", -1);
    for (gchar** line = lines; *line; ++line) {
      gchar** fields = g_strsplit(*line, ":", 3);  // id, controllers, path
      if (g_strv_length(fields) == 3) {
        if (!*fields[1])
          limits.push_back(std::string("/sys/fs/cgroup") + fields[2] + "/memory.max");
        else if (g_strcmp0(fields[1], "memory") == 0)
          limits.push_back(std::string("/sys/fs/cgroup/memory") + fields[2] +
                           "/memory.limit_in_bytes");
      }
      g_strfreev(fields);
    }
    g_strfreev(lines);
    g_free(groups);
  }
  for (const std::string& file : limits) {
    gchar* limit = nullptr;
    if (g_file_get_contents(file.c_str(), &limit, nullptr, nullptr) && g_ascii_isdigit(limit[0]))
      memory = std::min(memory, g_ascii_strtoull(limit, nullptr, 10));
    g_free(limit);
  }
  return memory;
}

// A page that grows without bound is ended before the machine suffers: a
// third of its memory, at most 3 GiB, for each process that shows pages.
guint64 PageProcessLimit() {
  constexpr guint64 kMiB = 1024 * 1024;
  constexpr guint64 kCeiling = 3 * 1024 * kMiB;
  return std::max<guint64>(std::min(MachineMemory() / 3, kCeiling), 256 * kMiB);
}

// The engine's own memory check, which the program's watch does in its place
// (WebKitMemoryWatch.h), stays off: by default it would look every 30 s.
WebKitMemoryPressureSettings* EngineMemoryCheckOff() {
  constexpr double kNeverSeconds = 24 * 60 * 60;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, kNeverSeconds);
  return settings;
}

// The engine runs every process that shows pages inside bubblewrap and ends
// the whole program, without a word, when that cannot start. Found out at
// start-up, the program says what is missing instead. In a Flatpak the
// portal's sandbox takes its place. What can be seen on the disk is checked
// at once; whether the sandbox starts is tried while the window is built.
GSubprocess* StartSandboxTrial() {
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return nullptr;
  if (!g_file_test(BONGESZO_BWRAP, G_FILE_TEST_IS_EXECUTABLE))
    throw ESandbox(
        framework::Printf(_("Web pages cannot be shown: their sandbox needs bubblewrap (%s), "
                            "which is not installed or cannot be run"),
                          BONGESZO_BWRAP));
  const char* session_bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session_bus && g_str_has_prefix(session_bus, "unix:") &&
      !g_file_test(BONGESZO_DBUS_PROXY, G_FILE_TEST_IS_EXECUTABLE))
    throw ESandbox(
        framework::Printf(_("Web pages cannot be shown: their sandbox needs xdg-dbus-proxy (%s), "
                            "which is not installed or cannot be run"),
                          BONGESZO_DBUS_PROXY));
  // The namespaces that the engine asks of it.
  const char* argv[] = {
      BONGESZO_BWRAP,  "--ro-bind",         "/",    "/",    "--unshare-pid", "--unshare-net",
      "--unshare-uts", "--die-with-parent", "true", nullptr};
  GError* error = nullptr;
  // Started without closing the program's descriptors in a copy of it: that
  // copy costs some 6 ms before the window shows, and what is not closed on
  // exec anyway lives on only while `true` runs.
  GSubprocess* trial = g_subprocess_newv(
      argv,
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                       G_SUBPROCESS_FLAGS_INHERIT_FDS),
      &error);
  if (!trial) {
    const std::string why = error->message;
    g_error_free(error);
    throw ESandbox(
        framework::Printf(_("Web pages cannot be shown: their sandbox (bubblewrap, %s) cannot "
                            "start: %s"),
                          BONGESZO_BWRAP, why.c_str()));
  }
  return trial;
}

// Downloads start on the context; the pane whose view asked for one gets it.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  if (!static_cast<Engine*>(data)->signal_download.emit(download)) webkit_download_cancel(download);
}

}  // namespace

Engine* Engine::started_ = nullptr;

void Engine::Start(bool software_rendering) {
  if (!started_) started_ = new Engine(software_rendering);  // lives as long as the process
}

void StartEngine(bool software_rendering) {
  Engine::Start(software_rendering);
}

Engine& Engine::Get() {
  Start(false);
  return *started_;
}

void Engine::RequireSandbox() {
  GSubprocess* trial = std::exchange(sandbox_trial_, nullptr);
  if (!trial) return;
  gchar* errors = nullptr;
  GError* error = nullptr;
  const bool waited =
      g_subprocess_communicate_utf8(trial, nullptr, nullptr, nullptr, &errors, &error);
  const bool started = waited && g_subprocess_get_successful(trial);
  std::string why = error ? error->message : errors ? g_strstrip(errors) : "";
  g_free(errors);
  if (error) g_error_free(error);
  g_object_unref(trial);
  if (started) return;
  if (why.empty()) why = _("it failed without saying why");
  throw ESandbox(
      framework::Printf(_("Web pages cannot be shown: their sandbox (bubblewrap, %s) cannot "
                          "start: %s"),
                        BONGESZO_BWRAP, why.c_str()));
}

Engine::Engine(bool software_rendering)
    : software_rendering_(software_rendering), memory_(PageProcessLimit()) {
  sandbox_trial_ = StartSandboxTrial();
  WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* limits = EngineMemoryCheckOff();
  context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", ephemeral,
                                      "memory-pressure-settings", limits, nullptr));
  webkit_memory_pressure_settings_free(limits);
  g_object_unref(ephemeral);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // The media plugins' list that start-up builds outside the sandbox: the
  // pages only read it.
  if (const char* registry = g_getenv("GST_REGISTRY_1_0")) {
    const framework::GChars folder(g_path_get_dirname(registry));
    webkit_web_context_add_path_to_sandbox(context_, folder.get(), TRUE);
  }
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), this);
  ProtectContext(context_);
}

}  // namespace browser
