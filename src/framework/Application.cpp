#include "framework/Application.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include <glib/gi18n.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <glibmm/optioncontext.h>
#include <glibmm/optionentry.h>
#include <glibmm/optiongroup.h>
#include <glibmm/ustring.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>

#include "framework/GLibMemory.h"
#include "framework/Translations.h"
#include "version.h"

namespace framework {

namespace {

// A message box of the error type with one OK button. The toolkit no longer
// draws an image for the type, so the box carries the theme's error icon
// beside its text itself, at the size message boxes use.
class ErrorBox : public Gtk::MessageDialog {
 public:
  explicit ErrorBox(const Glib::ustring& text)
      : MessageDialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true) {
    // The row that holds the texts, where the image used to stand first.
    if (auto* row = dynamic_cast<Gtk::Box*>(get_message_area()->get_parent())) {
      auto* icon = Gtk::make_managed<Gtk::Image>();
      icon->set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
      icon->set_valign(Gtk::ALIGN_START);
      row->pack_start(*icon, Gtk::PACK_SHRINK);
      row->reorder_child(*icon, 0);
      icon->show();
    }
  }
};

// The program's own name in what it prints, whatever its file is called.
constexpr const char* kProgram = "bongeszo";

std::optional<std::vector<std::string>>& HandedOver() {
  static std::optional<std::vector<std::string>> args;
  return args;
}

std::vector<void (*)()>& InitProcs() {
  static std::vector<void (*)()> procs;
  return procs;
}

// The process's own command line, as the kernel keeps it; a host's, when it
// handed one over.
std::vector<std::string> CommandLine() {
  if (HandedOver()) return *HandedOver();
  std::vector<std::string> args;
  try {
    const std::string text = Glib::file_get_contents("/proc/self/cmdline");
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  } catch (const Glib::Error&) {
    // No /proc: the program runs without options.
  }
  if (args.empty()) args.push_back(program_invocation_name);
  return args;
}

std::string ExecutablePath(const std::string& argv0) {
  const GChars exe(g_file_read_link("/proc/self/exe", nullptr));
  return exe ? exe.get() : argv0;
}

// Glib::Error and its kin are no std::exception: their message is read here.
std::optional<std::string> GlibMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Glib::Exception& e) {
    return e.what().raw();
  } catch (...) {
    return std::nullopt;
  }
}

// The application's icon, MAINICON in the resources, for every window.
void LoadIcon() {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> images;
  for (const char* size : {"16", "24", "32", "48", "256"}) {
    try {
      images.push_back(Gdk::Pixbuf::create_from_resource(
          std::string("/hu/bongeszo/Bongeszo/MAINICON/") + size + ".png"));
    } catch (const Glib::Error&) {
      // A size the bundle lacks: the others serve.
    }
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
  HandedOver() = std::vector<std::string>(argv, argv + argc);
}

void AddInitProc(void (*proc)()) {
  InitProcs().push_back(proc);
}

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (initialized_) return;
  BindTextDomain();
  std::vector<std::string> args = CommandLine();
  exe_name_ = ExecutablePath(args.front());
  title_ = ExeTitle(exe_name_);
  SetMessageReader(&GlibMessage);
  ReadOptions(args);
  Gtk::Main::init_gtkmm_internals();
  toolkit_ = true;
  // Every gtkmm signal handler hands what escapes it here.
  Glib::add_exception_handler([this] { HandleException(std::current_exception()); });
  initialized_ = true;
  StartupGuard([] {
    for (auto proc : InitProcs()) proc();
  });
}

// The start options, all of them here; the display after them, so that
// --help and --version need none.
void TApplication::ReadOptions(std::vector<std::string> args) {
  bool maximized = false, minimized = false, version = false, help = false, help_all = false;
  Glib::OptionGroup options(kProgram, "");
  const struct {
    const char* name;
    gchar short_name;
    const char* description;
    bool& value;
  } entries[] = {
      {"help", 'h', _("Show the options and exit"), help},
      {"help-all", 0, _("Show the toolkit's options too, and exit"), help_all},
      {"maximized", 0, _("Start with the window maximized"), maximized},
      {"minimized", 0, _("Start with the window minimized, without taking the focus"), minimized},
      {"version", 0, _("Show the version and exit"), version},
  };
  for (const auto& e : entries) {
    Glib::OptionEntry entry;
    entry.set_long_name(e.name);
    entry.set_short_name(e.short_name);
    entry.set_description(e.description);
    options.add_entry(entry, e.value);
  }
  Glib::OptionContext context;
  context.set_main_group(options);
  Gtk::Main::add_gtk_option_group(context, false);
  // Help of its own, so that it can begin with what the program is.
  context.set_help_enabled(false);
  context.set_description(Glib::ustring::compose(_("Report problems to <%1>."), BONGESZO_BUG_URL));

  // The parsers take out what they read, and gtk_init_check what is the toolkit's.
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** argv = pointers.data();
  const std::string program = args.front();
  try {
    context.parse(argc, argv);
  } catch (const Glib::Error& e) {
    std::fprintf(stderr, _("%s: %s\nRun '%s --help' to see the options.\n"), program.c_str(),
                 e.what().c_str(), program.c_str());
    std::exit(1);
  }
  if (help || help_all) {
    std::printf("%s\n\n%s", _("bongeszo: a small, fast web browser."),
                context.get_help(!help_all).c_str());
    std::exit(0);
  }
  if (version) {
    std::printf("%s %s\n", kProgram, BONGESZO_VERSION);
    std::printf("%s\n", _("Copyright (C) 2026 The bongeszo developers"));
    std::printf("%s\n", _("License MIT: see the LICENSE file that comes with the program."));
    std::printf("%s\n", _("There is NO WARRANTY, to the extent permitted by law."));
    std::exit(0);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, _("%s: cannot open display: %s\n"), program.c_str(),
                 g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
    std::exit(1);
  }
  show_ = maximized   ? ShowCommand::Maximized
          : minimized ? ShowCommand::Minimized
                      : ShowCommand::Normal;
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
  looping_ = true;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void TApplication::Run() {
  StartupGuard([this] { ShowMainForm(); });
  looping_ = true;
  if (main_form_) gtk_main();
  forms_.clear();
}

void TApplication::HandleException(std::exception_ptr error) {
  // Until the loop runs, an error ends start-up, wherever it arose.
  if (!looping_) FatalReport(error);
  ShowException(error);
}

void TApplication::ShowException(std::exception_ptr error) {
  if (IsSilent(error)) return;
  ErrorBox box(ReportText(error));
  box.set_title(title_);
  if (main_form_ && main_form_->get_visible()) box.set_transient_for(*main_form_);
  box.run();
}

void FatalReport(std::exception_ptr error) {
  const TApplication& app = *Application;
  const std::string text = FatalText(
      error, app.exe_name_.empty() ? ExecutablePath(program_invocation_name) : app.exe_name_);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  if (app.toolkit_ && gdk_display_get_default()) {
    // A window half shown when start-up failed goes before the report.
    if (app.main_form_ && app.main_form_->get_realized()) app.main_form_->get_window()->hide();
    ErrorBox box(text);
    box.set_title("Application Error");
    box.set_keep_above(true);
    box.run();
  }
  // The half-built program must not run its destructors.
  _exit(1);
}

}  // namespace framework
