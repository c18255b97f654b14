#include "framework/Title.h"

#include <glib.h>

namespace framework {

std::string ExeTitle(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string name = base;
  g_free(base);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  if (name.empty() || !g_utf8_validate(name.c_str(), -1, nullptr)) return name;
  const char* rest = g_utf8_next_char(name.c_str());
  gchar* lower = g_utf8_strdown(rest, -1);
  std::string title = name.substr(0, rest - name.c_str()) + lower;
  g_free(lower);
  return title;
}

}  // namespace framework
