#include "framework/Application.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>

#include "framework/Title.h"
#include "framework/Translations.h"
#include "version.h"

namespace framework {

namespace {

int g_argc = 0;
char** g_argv = nullptr;

// glibc hands the command line to the functions of .init_array, so the
// application object has it before main runs, as it would if it parsed it itself.
void CaptureCommandLine(int argc, char** argv, char**) {
  g_argc = argc;
  g_argv = argv;
}
[[gnu::section(".init_array"),
  gnu::used]] void (*capture_command_line)(int, char**, char**) = &CaptureCommandLine;

std::vector<void (*)()>& InitProcs() {
  static std::vector<void (*)()> procs;
  return procs;
}

std::string ExecutablePath() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string path = exe ? exe : (g_argc > 0 ? g_argv[0] : "");
  g_free(exe);
  return path;
}

// The application's icon, MAINICON in the resources, for every window.
void LoadIcon() {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> images;
  for (const char* size : {"16", "24", "32", "48", "256"}) {
    const std::string path = std::string("/hu/bongeszo/Bongeszo/MAINICON/") + size + ".png";
    GdkPixbuf* image = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
    if (image) images.push_back(Glib::wrap(image));
  }
  if (images.empty()) return;
  Gtk::Window::set_default_icon_list(images);
  // The default reaches windows made from now on; those already open get it here.
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) window->set_icon_list(images);
}

TApplication application;

}  // namespace

TApplication* Application = &application;

void SetCommandLine(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void AddInitProc(void (*proc)()) {
  InitProcs().push_back(proc);
}

TApplication::TApplication() : title_(ExeTitle(ExecutablePath())) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (initialized_) return;
  BindTextDomain();
  gboolean maximized = FALSE, minimized = FALSE, version = FALSE;
  GOptionEntry entries[] = {
      {"maximized", 0, 0, G_OPTION_ARG_NONE, &maximized, "Start with the window maximized",
       nullptr},
      {"minimized", 0, 0, G_OPTION_ARG_NONE, &minimized,
       "Start with the window minimized, without taking the focus", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GError* error = nullptr;
  const std::string program = g_argc > 0 ? g_argv[0] : "bongeszo";
  // The options first, the display after: --help and --version need none.
  GOptionContext* options = g_option_context_new(nullptr);
  g_option_context_add_main_entries(options, entries, nullptr);
  g_option_context_add_group(options, gtk_get_option_group(FALSE));
  const bool parsed = g_option_context_parse(options, &g_argc, &g_argv, &error);
  g_option_context_free(options);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' to see the options.\n", program.c_str(),
                 error->message, program.c_str());
    g_error_free(error);
    std::exit(1);
  }
  if (version) {
    std::printf("%s %s\n", title_.c_str(), BONGESZO_VERSION);
    std::exit(0);
  }
  if (!gtk_init_check(&g_argc, &g_argv)) {
    std::fprintf(stderr, "%s: cannot open display: %s\n", program.c_str(),
                 g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
    std::exit(1);
  }
  show_ = maximized   ? ShowCommand::Maximized
          : minimized ? ShowCommand::Minimized
                      : ShowCommand::Normal;
  Gtk::Main::init_gtkmm_internals();
  // Every gtkmm signal handler reports what escapes it here; the loop goes on.
  Glib::add_exception_handler([this] { ShowException(std::current_exception()); });
  initialized_ = true;
  StartupGuard([] {
    for (auto proc : InitProcs()) proc();
  });
}

void TApplication::Adopt(std::unique_ptr<Gtk::Window> form) {
  if (!main_form_) {
    main_form_ = form.get();
    main_form_->signal_hide().connect([] { gtk_main_quit(); });
  }
  forms_.push_back(std::move(form));
}

void TApplication::StartupGuard(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    FatalReport(std::current_exception());
  }
}

void TApplication::ShowMainForm() {
  if (!main_form_) return;
  main_form_->set_skip_taskbar_hint(!MainFormOnTaskBar);
  switch (show_) {
    case ShowCommand::Maximized:
      main_form_->maximize();
      break;
    case ShowCommand::Minimized:
      main_form_->set_focus_on_map(false);
      main_form_->iconify();
      break;
    case ShowCommand::Normal:
      break;
  }
  main_form_->show();
  // The icon is large and the window does not need it to open: it follows
  // once the window is drawn.
  Glib::signal_idle().connect_once(&LoadIcon, Glib::PRIORITY_LOW);
}

void TApplication::ProcessMessages() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void TApplication::Run() {
  StartupGuard([this] { ShowMainForm(); });
  if (main_form_) gtk_main();
  forms_.clear();
}

void TApplication::ShowException(std::exception_ptr error) {
  if (IsSilent(error)) return;
  Gtk::MessageDialog box(ReportText(error), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
  box.set_title(title_);
  if (main_form_ && main_form_->get_visible()) box.set_transient_for(*main_form_);
  box.run();
}

void FatalReport(std::exception_ptr error) {
  const std::string text = FatalText(error);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  if (gdk_display_get_default()) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Application Error");
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }
  // The half-built program must not run its destructors.
  _exit(1);
}

}  // namespace framework
