#include "framework/Translations.h"

#include <libintl.h>

#include <clocale>
#include <string>

#include <glib.h>

#include "framework/GLibMemory.h"

namespace framework {

namespace {

// The catalogues of a program that runs where it was built, so that the tests
// and a build started from its checkout speak the language too; installed,
// those beside the program, wherever its prefix was put.
std::string CatalogueDir() {
  const GChars exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return LOCALEDIR;
#ifdef BONGESZO_BUILD_DIR
  if (g_str_has_prefix(exe.get(), BONGESZO_BUILD_DIR "/")) return BONGESZO_BUILD_DIR "/locale";
#endif
  const GChars dir(g_path_get_dirname(exe.get()));
  const GChars beside(g_build_filename(dir.get(), LOCALEDIR_FROM_BINDIR, nullptr));
  return g_file_test(beside.get(), G_FILE_TEST_IS_DIR) ? beside.get() : LOCALEDIR;
}

}  // namespace

void BindTextDomain() {
  std::setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, CatalogueDir().c_str());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
}

}  // namespace framework
