#include "browser/WebKitEngine.h"

#include <unistd.h>

// The memory backend, for settings that must not outlive the program.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// Without a GPU, the program's side of the engine loads the software
// rasterizer for one question alone, which render device to hand to the
// pages' processes; told one that no GPU is called, it asks nothing. The
// toolkit's GL stays: a video in full screen is drawn only by compositing,
// which the pane turns on for as long as it lasts. This runs before the
// display opens.
const bool g_software_rendering = [] {
  if (HasRenderNode()) return false;
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
  return true;
}();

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
WebKitMemoryPressureSettings* MemoryLimits() {
  constexpr guint64 kMiB = 1024 * 1024;
  constexpr guint64 kCeiling = 3 * 1024 * kMiB;
  const guint64 limit = std::min(MachineMemory() / 3, kCeiling);
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(
      settings, static_cast<guint>(std::max<guint64>(limit / kMiB, 256)));
  // Memory is given back from half the limit, pressed hard from three
  // quarters; past the limit the process ends.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
  // Each look reads the whole of /proc/self/smaps, some 10 ms of the pages'
  // process: every second, that was most of what an idle page cost. Every
  // ten seconds a page that grows 200 MB a second is still ended a few
  // seconds after it passes the limit.
  webkit_memory_pressure_settings_set_poll_interval(settings, 10.0);
  return settings;
}

std::string Printf(const char* format, const char* a, const char* b = "") {
  gchar* text = g_strdup_printf(format, a, b);
  std::string result = text;
  g_free(text);
  return result;
}

// The engine runs every process that shows pages inside bubblewrap and ends
// the whole program, without a word, when that cannot start. Found out at
// start-up, the program says what is missing instead. In a Flatpak the
// portal's sandbox takes its place. What can be seen on the disk is checked
// at once; whether the sandbox starts is tried while the window is built.
GSubprocess* StartSandboxTrial() {
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return nullptr;
  if (!g_file_test(BONGESZO_BWRAP, G_FILE_TEST_IS_EXECUTABLE))
    throw ESandbox(Printf(_("Web pages cannot be shown: their sandbox needs bubblewrap (%s), "
                            "which is not installed or cannot be run"),
                          BONGESZO_BWRAP));
  const char* session_bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session_bus && g_str_has_prefix(session_bus, "unix:") &&
      !g_file_test(BONGESZO_DBUS_PROXY, G_FILE_TEST_IS_EXECUTABLE))
    throw ESandbox(Printf(_("Web pages cannot be shown: their sandbox needs xdg-dbus-proxy (%s), "
                            "which is not installed or cannot be run"),
                          BONGESZO_DBUS_PROXY));
  // The namespaces that the engine asks of it.
  const char* argv[] = {
      BONGESZO_BWRAP,  "--ro-bind",         "/",    "/",    "--unshare-pid", "--unshare-net",
      "--unshare-uts", "--die-with-parent", "true", nullptr};
  GError* error = nullptr;
  GSubprocess* trial = g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (!trial) {
    const std::string why = error->message;
    g_error_free(error);
    throw ESandbox(Printf(_("Web pages cannot be shown: their sandbox (bubblewrap, %s) cannot "
                            "start: %s"),
                          BONGESZO_BWRAP, why.c_str()));
  }
  return trial;
}

// Without a session bus, D-Bus would start one for the program through X11
// (dbus-launch), with an accessibility bus on it: processes that outlive the
// program and notes under ~/.dbus. The program runs without one instead, as
// the toolkit and the engine can; a bus where the session keeps it
// ($XDG_RUNTIME_DIR/bus) is found as before. Before main: nothing has looked
// for a bus yet.
bool NoBusOfItsOwn() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return false;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR")) {
    gchar* bus = g_build_filename(runtime, "bus", nullptr);
    const bool found = g_file_test(bus, G_FILE_TEST_EXISTS);
    g_free(bus);
    if (found) return false;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  return true;
}
[[maybe_unused]] const bool no_bus_of_its_own = NoBusOfItsOwn();

// The toolkit's dialogs that pages open record nothing for the program.
//
// GTK 3 adds every file the person chooses (an upload, a print to file) to
// the desktop's list of recently used files and writes that list when its
// loop ends; with recent files switched off in its settings it empties the
// list instead, everyone's entries with it. So the program's recent files go
// to a list of its own in the runtime folder (or the temporary one), made
// when the toolkit first asks for one and removed when the program ends: the
// toolkit's manager is told that file where it would take the desktop's.
class RecentFiles {
 public:
  static RecentFiles& Get() {
    static RecentFiles recent;
    return recent;
  }
  // The file, made on first use; null where no folder can be made.
  const char* File() {
    if (folder_.empty()) {
      // Not GLib's fallback for a missing runtime folder: that is in the home.
      const char* runtime = g_getenv("XDG_RUNTIME_DIR");
      gchar* folder = g_build_filename(
          runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir(),
          "bongeszo-XXXXXX", nullptr);
      if (g_mkdtemp(folder)) folder_ = folder;
      g_free(folder);
      if (!folder_.empty()) {
        file_ = folder_ + "/recently-used.xbel";
        registry_ = folder_ + "/gstreamer-registry.bin";
        words_ = folder_ + "/enchant";
      }
    }
    return file_.empty() ? nullptr : file_.c_str();
  }
  // GStreamer's list of media plugins, which it would keep under ~/.cache
  // once anything asks what can be played (a download's type too).
  const char* MediaRegistry() {
    File();
    return registry_.empty() ? nullptr : registry_.c_str();
  }
  // The spell checker's own word lists, which it makes empty under ~/.config
  // when it starts.
  const char* SpellingFolder() {
    File();
    return words_.empty() ? nullptr : words_.c_str();
  }
  ~RecentFiles() {
    if (folder_.empty()) return;
    g_unlink(file_.c_str());
    g_unlink(registry_.c_str());
    if (GDir* dir = g_dir_open(words_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir))
        g_unlink((words_ + G_DIR_SEPARATOR_S + name).c_str());
      g_dir_close(dir);
      g_rmdir(words_.c_str());
    }
    g_rmdir(folder_.c_str());
  }

 private:
  std::string folder_, file_, registry_, words_;
};

GObjectSetPropertyFunc toolkit_recent_set_property = nullptr;

void RecentSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  const char* own = g_strcmp0(pspec->name, "filename") == 0 && !g_value_get_string(value)
                        ? RecentFiles::Get().File()
                        : nullptr;
  if (!own) return toolkit_recent_set_property(object, id, value, pspec);
  GValue file = G_VALUE_INIT;
  g_value_init(&file, G_TYPE_STRING);
  g_value_set_static_string(&file, own);
  toolkit_recent_set_property(object, id, &file, pspec);
  g_value_unset(&file);
}

// The file chooser's places make the folder of the person's bookmarks so as
// to watch it, ~/.config/gtk-3.0, and leave it empty. What was not there when
// the program started and is still empty when it ends is taken away again.
class MadeFolders {
 public:
  MadeFolders() {
    const std::string config = g_get_user_config_dir();
    for (const std::string& folder : {config + "/gtk-3.0", config})
      if (!g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) missing_.push_back(folder);
  }
  // Only an empty folder can be removed, the innermost first.
  ~MadeFolders() {
    for (const std::string& folder : missing_) g_rmdir(folder.c_str());
  }

 private:
  std::vector<std::string> missing_;
};

// The file chooser's settings (size, sorting, folder mode) live in memory:
// GTK 3 keeps the chooser's settings object on the screen's GtkSettings and
// makes one only when none is there.
void KeepNothing() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  static MadeFolders made;
  auto* recent = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  toolkit_recent_set_property = recent->set_property;
  recent->set_property = RecentSetProperty;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gtk.Settings.FileChooser", TRUE)
             : nullptr;
  if (!schema) return;
  GSettingsBackend* memory = g_memory_settings_backend_new();
  GSettings* chooser = g_settings_new_full(schema, memory, nullptr);
  g_settings_delay(chooser);  // as the toolkit's own
  g_object_set_qdata_full(G_OBJECT(settings),
                          g_quark_from_static_string("-gtk-file-chooser-settings"), chooser,
                          g_object_unref);
  g_object_unref(memory);
  g_settings_schema_unref(schema);
}

// Downloads start on the context; the pane whose view asked for one gets it.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  if (!static_cast<Engine*>(data)->signal_download.emit(download)) webkit_download_cancel(download);
}

[[maybe_unused]] const bool registered = (framework::AddInitProc([] { Engine::Get(); }), true);

}  // namespace

Engine& Engine::Get() {
  static Engine* engine = new Engine();  // lives as long as the process
  return *engine;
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
  throw ESandbox(Printf(_("Web pages cannot be shown: their sandbox (bubblewrap, %s) cannot "
                          "start: %s"),
                        BONGESZO_BWRAP, why.c_str()));
}

Engine::Engine() {
  sandbox_trial_ = StartSandboxTrial();
  KeepNothing();
  // The engine's sandbox does not take root's rights from a process of root's:
  // the pages' processes would keep them.
  if (geteuid() == 0)
    std::fprintf(stderr, "%s\n",
                 _("bongeszo: running as root: the processes that show web pages keep root's "
                   "rights inside their sandbox. Run bongeszo as an ordinary user."));
  // Mesa would keep compiled shaders under ~/.cache; the program keeps nothing.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
  if (const char* registry = RecentFiles::Get().MediaRegistry())
    g_setenv("GST_REGISTRY", registry, FALSE);
  WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* limits = MemoryLimits();
  context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", ephemeral,
                                      "memory-pressure-settings", limits, nullptr));
  webkit_memory_pressure_settings_free(limits);
  g_object_unref(ephemeral);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), this);
  ProtectContext(context_);
  if (const char* words = RecentFiles::Get().SpellingFolder())
    g_setenv("ENCHANT_CONFIG_DIR", words, FALSE);
  SetUpSpelling(context_);
  software_rendering_ = g_software_rendering;
}

}  // namespace browser
