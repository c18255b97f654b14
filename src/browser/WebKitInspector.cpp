// The page inspector, docked in the pane or in a window of its own.
#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "browser/WebKitComponent.h"

namespace browser {

namespace {

// A folder and all that is in it.
void RemoveTree(const std::string& path) {
  if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      const std::string entry = path + G_DIR_SEPARATOR_S + name;
      if (g_file_test(entry.c_str(), G_FILE_TEST_IS_DIR) &&
          !g_file_test(entry.c_str(), G_FILE_TEST_IS_SYMLINK))
        RemoveTree(entry);
      else
        g_unlink(entry.c_str());
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

// The inspector keeps its settings and its cache in a store of its own under
// the person's cache and data folders, which no setting of the engine's moves.
// What of it was not there when the program started goes when it ends.
class InspectorStore {
 public:
  InspectorStore() {
    for (const char* base : {g_get_user_cache_dir(), g_get_user_data_dir()}) {
      const std::string engine = std::string(base) + "/webkitgtk-4.1";
      const std::string store = engine + "/WebInspector";
      if (!g_file_test(store.c_str(), G_FILE_TEST_EXISTS)) made_.push_back(store);
      if (!g_file_test(engine.c_str(), G_FILE_TEST_EXISTS)) parents_.push_back(engine);
    }
  }
  ~InspectorStore() {
    for (const std::string& store : made_) RemoveTree(store);
    for (const std::string& engine : parents_) g_rmdir(engine.c_str());  // only when empty
  }

 private:
  std::vector<std::string> made_, parents_;
};

}  // namespace

void WebKitComponent::ConnectInspector() {
  static InspectorStore store;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
}

void WebKitComponent::Inspect() {
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

}  // namespace browser
