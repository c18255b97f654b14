#include "framework/Title.h"

#include "framework/GLibMemory.h"

namespace framework {

std::string ExeTitle(const std::string& path) {
  // A file name is bytes; the caption is text, made from it as GLib shows file names.
  std::string name = GChars(g_filename_display_basename(path.c_str())).get();
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  if (name.empty()) return name;
  const char* rest = g_utf8_next_char(name.c_str());
  return name.substr(0, rest - name.c_str()) + GChars(g_utf8_strdown(rest, -1)).get();
}

}  // namespace framework
