#include "framework/Application.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <map>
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

TApplication::TApplication() = default;

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (initialized_) return;
  BindTextDomain();
  StartBeforeToolkit();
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
  StartupGuard(&Start);
}

namespace {

struct Option {
  const char* name;
  gchar short_name;
  const char* description;  // untranslated
};

// The program's options: --help and --help-all are made from this one table,
// and the manual page is checked against what they print.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"help", 'h', N_("Show the options and exit")},
      {"help-all", 0, N_("Show the toolkit's options too, and exit")},
      {"maximized", 0, N_("Start with the window maximized")},
      {"minimized", 0, N_("Start with the window minimized, without taking the focus")},
      {"version", 0, N_("Show the version and exit")},
  };
  return options;
}

// An address given on the command line, as a person would type it into the
// box: a path to a file relative to the working folder, which the box cannot
// know, becomes an absolute one; a word that is no valid text is shown as
// GLib shows a file name that is not, and refused.
struct Given {
  std::string typed;
  bool readable = true;
};

Given AsTyped(const std::string& arg) {
  if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr))
    return {GChars(g_filename_display_name(arg.c_str())).get(), false};
  const bool relative = g_str_has_prefix(arg.c_str(), "./") || g_str_has_prefix(arg.c_str(), "../");
  if (!g_path_is_absolute(arg.c_str()) &&
      (relative || g_file_test(arg.c_str(), G_FILE_TEST_EXISTS)))
    return {GChars(g_canonicalize_filename(arg.c_str(), nullptr)).get()};
  return {arg};
}

// The table's options, each noted in `given`; the addresses, byte for byte
// as given: the shell's words need not be UTF-8.
void AddOptions(Glib::OptionGroup& options, std::map<std::string, bool>& given,
                std::vector<std::string>& addresses) {
  for (const Option& option : Options()) given[option.name] = false;
  for (const Option& option : Options()) {
    Glib::OptionEntry entry;
    entry.set_long_name(option.name);
    entry.set_short_name(option.short_name);
    entry.set_description(_(option.description));
    options.add_entry(entry, given[option.name]);
  }
  Glib::OptionEntry rest;
  rest.set_long_name(G_OPTION_REMAINING);
  options.add_entry_filename(rest, addresses);
}

[[noreturn]] void PrintVersionAndExit() {
  std::printf("%s %s\n", kProgram, BONGESZO_VERSION);
  std::printf("%s\n", _("Copyright (C) 2026 The bongeszo developers"));
  std::printf("%s\n", _("License MIT: see the LICENSE file that comes with the program."));
  std::printf("%s\n", _("There is NO WARRANTY, to the extent permitted by law."));
  std::exit(0);
}

}  // namespace

// The start options, all of them here; the display after them, so that
// --help and --version need none.
void TApplication::ReadOptions(std::vector<std::string> args) {
  std::map<std::string, bool> given;
  std::vector<std::string> addresses;
  Glib::OptionGroup options(kProgram, "");
  AddOptions(options, given, addresses);
  Glib::OptionContext context(_("[ADDRESS…]"));
  context.set_main_group(options);
  Gtk::Main::add_gtk_option_group(context, false);
  // Help of its own, so that it can begin with what the program is.
  context.set_help_enabled(false);
  context.set_summary(
      _("Opens the first ADDRESS (a web address or a path to a file) in the window, and each other "
        "one in a new window."));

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
    std::fprintf(stderr,
                 _("%s: %s\nUsage: %s [OPTION…] [ADDRESS…]\nRun '%s --help' to see the "
                   "options.\n"),
                 program.c_str(), e.what().c_str(), program.c_str(), program.c_str());
    std::exit(2);
  }
  if (given["help"] || given["help-all"]) {
    std::printf("%s\n\n%s", _("bongeszo: a small, fast web browser."),
                context.get_help(!given["help-all"]).c_str());
    std::exit(0);
  }
  if (given["version"]) PrintVersionAndExit();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, _("%s: cannot open display: %s\n"), program.c_str(),
                 g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
    std::exit(1);
  }
  show_ = given["maximized"]   ? ShowCommand::Maximized
          : given["minimized"] ? ShowCommand::Minimized
                               : ShowCommand::Normal;
  addresses_ = std::move(addresses);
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
  OpenAddresses();
  if (main_form_) gtk_main();
  forms_.clear();
  RunEnds();
  if (exit_code_) std::exit(exit_code_);
}

void TApplication::Terminate(int exit_code) {
  exit_code_ = exit_code;
  // An answered dialog may take others with it: each is held until the end.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) g_object_ref(w->data);
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  g_list_free_full(windows, g_object_unref);
  if (main_form_ && main_form_->get_visible())
    main_form_->hide();
  else if (gtk_main_level() > 0)
    gtk_main_quit();
}

void TApplication::AtEnd(std::function<void()> undo) {
  ends_.push_back(std::move(undo));
}

void TApplication::RunEnds() noexcept {
  while (!ends_.empty()) {
    const std::function<void()> undo = std::move(ends_.back());
    ends_.pop_back();
    try {
      undo();
    } catch (...) {
      // Every other end is still undone.
    }
  }
}

// The first address goes to this window as soon as it shows, where a person
// waits for it; each other one gets a window of its own.
void TApplication::OpenAddresses() {
  auto* form = dynamic_cast<TForm*>(main_form_);
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    try {
      if (i > 0 || !form) {
        NewWindow(addresses_[i]);
        continue;
      }
      const Given given = AsTyped(addresses_[i]);
      form->Type(given.typed, given.readable);
      if (!given.readable)
        throw Exception(GChars(g_strdup_printf(_("The address “%s” is not valid text, so it is "
                                                 "not opened"),
                                               given.typed.c_str()))
                            .get());
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  addresses_.clear();
}

// Another run of the program: a session of its own, which outlives this one.
void TApplication::NewWindow(const std::string& address) {
  std::vector<std::string> args{exe_name_};
  if (!address.empty()) {
    // Made absolute here, where the working folder is the one it was given in.
    const Given given = AsTyped(address);
    args.push_back("--");
    // Bytes that are no text go as they came, for the new run to refuse.
    args.push_back(given.readable ? given.typed : address);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Not reaped here: GLib's spawn leaves the new process to the system, so it
  // stays when this one ends.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                     nullptr, &error)) {
    std::string text =
        GChars(g_strdup_printf(_("No new window could be started: %s"), error->message)).get();
    g_error_free(error);
    throw Exception(std::move(text));
  }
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
  // The half-built program must not run its destructors; what the program
  // set up outside itself is undone all the same.
  Application->RunEnds();
  _exit(1);
}

std::string OwnFile(const char* built, const char* installed) {
#ifdef BONGESZO_BUILD_DIR
  const GChars exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe && g_str_has_prefix(exe.get(), BONGESZO_BUILD_DIR "/"))
    return std::string(BONGESZO_BUILD_DIR "/") + built;
#endif
  (void)built;
  return installed;
}

}  // namespace framework
