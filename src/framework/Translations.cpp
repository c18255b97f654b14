#include "framework/Translations.h"

#include <libintl.h>

#include <clocale>

#include <glib.h>

namespace framework {

namespace {

// The catalogues of a program that runs where it was built, so that the tests
// and a build started from its checkout speak the language too.
const char* CatalogueDir() {
#ifdef BONGESZO_BUILD_DIR
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  const bool in_build_tree = exe && g_str_has_prefix(exe, BONGESZO_BUILD_DIR "/");
  g_free(exe);
  if (in_build_tree) return BONGESZO_BUILD_DIR "/locale";
#endif
  return LOCALEDIR;
}

}  // namespace

void BindTextDomain() {
  std::setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, CatalogueDir());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
}

}  // namespace framework
