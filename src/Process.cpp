#include "Process.h"

#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The memory backend, for settings that must not outlive the program.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib-unix.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "framework/Application.h"
#include "framework/GLibMemory.h"

namespace process {

namespace {

using framework::GChars;

// What the steps made outside the process, for CleanUp.
struct Made {
  std::string runtime;                      // where the runtime folders go
  std::string folder;                       // the program's own folder there
  std::string recent;                       // the toolkit's recent-files list in it
  std::string media;                        // the media registry's folder
  GSubprocess* registry_builder = nullptr;  // builds the registry there
  std::vector<std::string> engine_folders;  // the engine's, there only when it made them
  std::vector<std::string> config;          // config folders the toolkit may make, innermost first
  std::vector<std::string> inspector;       // the inspector's stores, and then their parents
};

Made& Kept() {
  static Made made;
  return made;
}

// The runtime folder, or the temporary one where there is none: not GLib's
// fallback for a missing runtime folder, which is in the home.
std::string RuntimeRoot() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  return runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir();
}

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

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// A folder and all in it, links as links.
void RemoveTree(const std::string& path) {
  if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The folders in `parent` that a run names with its pid after `prefix`
// ("bongeszo-1234-…"), the user's own, each with that pid.
void ForEachRunFolder(const std::string& parent, const char* prefix,
                      const std::function<void(const std::string& path, long pid)>& act) {
  GDir* dir = g_dir_open(parent.c_str(), 0, nullptr);
  if (!dir) return;
  std::vector<std::pair<std::string, long>> found;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, prefix)) continue;
    const char* digits = name + std::char_traits<char>::length(prefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    struct stat info {};
    const std::string path = parent + "/" + name;
    if (end != digits && *end == '-' && pid > 0 && lstat(path.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == getuid())
      found.emplace_back(path, pid);
  }
  g_dir_close(dir);
  for (const auto& [path, pid] : found) act(path, pid);
}

bool Ended(long pid) {
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The engine's sandbox notes each process it starts in a folder of
// .flatpak named after the program's pid, and leaves it there.
std::string SandboxNotes() {
  return RuntimeRoot() + "/.flatpak";
}

GObjectSetPropertyFunc toolkit_recent_set_property = nullptr;

// GTK 3 adds every file the person chooses (an upload, a print to file) to
// the desktop's list of recently used files and writes that list when its
// loop ends; with recent files switched off in its settings it empties the
// list instead, everyone's entries with it. So the toolkit's manager is told
// the program's own list where it would take the desktop's.
void RecentSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  const std::string& own = Kept().recent;
  if (g_strcmp0(pspec->name, "filename") != 0 || g_value_get_string(value) || own.empty())
    return toolkit_recent_set_property(object, id, value, pspec);
  GValue file = G_VALUE_INIT;
  g_value_init(&file, G_TYPE_STRING);
  g_value_set_static_string(&file, own.c_str());
  toolkit_recent_set_property(object, id, &file, pspec);
  g_value_unset(&file);
}

// The file chooser's settings (size, sorting, folder mode) live in memory:
// GTK 3 keeps the chooser's settings object on the screen's GtkSettings and
// makes one only when none is there.
void ChooserSettingsInMemory(GtkSettings* settings) {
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

gboolean OnSignal(gpointer exit_code) {
  try {
    framework::Application->Terminate(GPOINTER_TO_INT(exit_code));
  } catch (...) {
    std::exit(GPOINTER_TO_INT(exit_code));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void MaskFloatingPointExceptions() {
  fedisableexcept(FE_ALL_EXCEPT);
}

// Without a GPU the engine composites pages with software GL, which costs
// hundreds of milliseconds per page and much memory; drawing without
// compositing is then faster. With a GPU, compositing is the faster path.
// Without one, the program's side of the engine loads the software
// rasterizer for one question alone, which render device to hand to the
// pages' processes; told one that no GPU is called, it asks nothing. The
// toolkit's GL stays: a video in full screen is drawn only by compositing,
// which the pane turns on for as long as it lasts.
bool ChooseRendering() {
  if (HasRenderNode()) return false;
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
  return true;
}

// Without a session bus, D-Bus would start one for the program through X11
// (dbus-launch), with an accessibility bus on it: processes that outlive the
// program and notes under ~/.dbus. The program runs without one instead, as
// the toolkit and the engine can; a bus where the session keeps it
// ($XDG_RUNTIME_DIR/bus) is found as before.
void KeepNoBusOfItsOwn() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"))
    if (g_file_test(GChars(g_build_filename(runtime, "bus", nullptr)).get(), G_FILE_TEST_EXISTS))
      return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
}

// Mesa would keep compiled shaders under ~/.cache; the program keeps nothing.
void KeepNoShaderCache() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
}

// The engine's sandbox does not take root's rights from a process of root's:
// the pages' processes would keep them.
void WarnIfRoot() {
  if (geteuid() == 0)
    std::fprintf(stderr, "%s\n",
                 _("bongeszo: running as root: the processes that show web pages keep root's "
                   "rights inside their sandbox. Run bongeszo as an ordinary user."));
}

// A run that was killed could clean up nothing: its folders, and the notes of
// its pages' sandboxes, go now.
void ClearStaleRuntimeFolders() {
  const auto stale = [](const std::string& path, long pid) {
    if (Ended(pid)) RemoveTree(path);
  };
  ForEachRunFolder(RuntimeRoot(), "bongeszo-", stale);
  ForEachRunFolder(SandboxNotes(), "webkit-", stale);
  g_rmdir(SandboxNotes().c_str());  // where that was all it held
}

// The recent-files list and the spell checker's words in a folder that is the
// program's alone; GStreamer's list of media plugins, which it would keep
// under ~/.cache once anything asks what can be played (a download's type
// too), in one of its own that the pages' sandbox may only read.
void MakeRuntimeFolders() {
  Made& made = Kept();
  made.runtime = RuntimeRoot();
  // The engine's sockets for the sandbox's buses (webkitgtk) go only after
  // the program's own end, so that folder, shared by every program on the
  // engine, stays.
  if (!g_file_test(SandboxNotes().c_str(), G_FILE_TEST_EXISTS))
    made.engine_folders.push_back(SandboxNotes());

  const std::string pid = std::to_string(getpid());
  GChars folder(
      g_build_filename(made.runtime.c_str(), ("bongeszo-" + pid + "-XXXXXX").c_str(), nullptr));
  if (g_mkdtemp(folder.get())) {
    made.folder = folder.get();
    made.recent = made.folder + "/recently-used.xbel";
    // The spell checker's own word lists, which it makes empty under
    // ~/.config when it starts.
    g_setenv("ENCHANT_CONFIG_DIR", (made.folder + "/enchant").c_str(), FALSE);
  }
  GChars media(g_build_filename(made.runtime.c_str(), ("bongeszo-" + pid + "-media-XXXXXX").c_str(),
                                nullptr));
  if (g_mkdtemp(media.get())) {
    made.media = media.get();
    // GStreamer reads GST_REGISTRY_1_0 before GST_REGISTRY. The engine lets
    // the sandbox write the folder of GST_REGISTRY alone: here, one that is
    // never made.
    if (!g_getenv("GST_REGISTRY_1_0") && !g_getenv("GST_REGISTRY")) {
      g_setenv("GST_REGISTRY_1_0", (made.media + "/registry.bin").c_str(), TRUE);
      g_setenv("GST_REGISTRY", (made.media + "/unmade/registry.bin").c_str(), TRUE);
    }
  }
}

void BuildMediaRegistry() {
  Made& made = Kept();
  if (made.media.empty() || made.registry_builder) return;
  const std::string helper = framework::OwnFile("src/bongeszo-media-registry",
                                                BONGESZO_LIBEXEC_DIR "/bongeszo-media-registry");
  const char* argv[] = {helper.c_str(), nullptr};
  GError* error = nullptr;
  // The helper closes what it inherits itself: closing the descriptors on
  // the program's side takes a copy of the program, some 7 ms at start-up.
  made.registry_builder = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_INHERIT_FDS, &error);
  if (!made.registry_builder) {
    // Pages still play media: each of their processes lists the plugins anew.
    std::fprintf(stderr, _("bongeszo: the list of media plugins could not be made (%s)\n"),
                 error->message);
    g_error_free(error);
  }
}

// The toolkit's dialogs that pages open record nothing for the program. The
// file chooser's places make the folder of the person's bookmarks so as to
// watch it, ~/.config/gtk-3.0, and leave it empty: what was not there when
// the program started and is still empty when it ends is taken away again.
void KeepToolkitRecordsInMemory() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const std::string config = g_get_user_config_dir();
  for (const std::string& folder : {config + "/gtk-3.0", config})
    if (!g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) Kept().config.push_back(folder);
  auto* recent = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  toolkit_recent_set_property = recent->set_property;
  recent->set_property = RecentSetProperty;
  ChooserSettingsInMemory(settings);
}

// A session's logout sends SIGTERM: the program closes as asked, exit code 0.
// SIGINT (Ctrl+C) and SIGHUP (the terminal gone) close it the same way, with
// the shell's codes for them, 130 and 129.
void EndOnSignals() {
  g_unix_signal_add(SIGTERM, OnSignal, GINT_TO_POINTER(0));
  g_unix_signal_add(SIGINT, OnSignal, GINT_TO_POINTER(128 + SIGINT));
  g_unix_signal_add(SIGHUP, OnSignal, GINT_TO_POINTER(128 + SIGHUP));
}

void KeepNoInspectorStore() {
  Made& made = Kept();
  std::vector<std::string> parents;
  for (const char* base : {g_get_user_cache_dir(), g_get_user_data_dir()}) {
    const std::string engine = std::string(base) + "/webkitgtk-4.1";
    const std::string store = engine + "/WebInspector";
    if (!g_file_test(store.c_str(), G_FILE_TEST_EXISTS)) made.inspector.push_back(store);
    if (!g_file_test(engine.c_str(), G_FILE_TEST_EXISTS)) parents.push_back(engine);
  }
  made.inspector.insert(made.inspector.end(), parents.begin(), parents.end());
}

void CleanUp() {
  Made& made = Kept();
  // A parent goes only when empty: another program on the engine may use it.
  for (const std::string& folder : made.inspector)
    g_str_has_suffix(folder.c_str(), "/WebInspector") ? RemoveTree(folder)
                                                      : (void)g_rmdir(folder.c_str());
  made.inspector.clear();
  RemoveTree(std::exchange(made.folder, {}));
  if (GSubprocess* builder = std::exchange(made.registry_builder, nullptr)) {
    g_subprocess_force_exit(builder);  // where it has not ended by itself
    g_object_unref(builder);
  }
  RemoveTree(std::exchange(made.media, {}));
  made.recent.clear();
  if (!made.runtime.empty()) {
    const long own = getpid();
    ForEachRunFolder(SandboxNotes(), "webkit-", [own](const std::string& path, long pid) {
      if (pid == own) RemoveTree(path);
    });
  }
  // Only an empty folder can be removed, the innermost first.
  for (const std::string& folder : made.engine_folders) g_rmdir(folder.c_str());
  made.engine_folders.clear();
  for (const std::string& folder : made.config) g_rmdir(folder.c_str());
  made.config.clear();
}

}  // namespace process
