// The application object: start-up, the message loop and the reports of
// errors that escape a command.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/window.h>

#include "framework/Forms.h"
#include "framework/Title.h"

namespace framework {

// The report of an error that ends start-up: the "Application Error" box and
// standard error, then exit code 1.
[[noreturn]] void FatalReport(std::exception_ptr error);

// Where the program finds a file of its own: `built`, under the build tree
// it runs from, or else where it was installed.
std::string OwnFile(const char* built, const char* installed);

// How the launcher asked the first window to be shown.
enum class ShowCommand { Normal, Maximized, Minimized };

class TApplication {
 public:
  // Reads the command line and the start options, starts the toolkit, and
  // runs the program's own start-up around it (StartBeforeToolkit, Start).
  void Initialize();

  // The main window carries the taskbar button.
  bool MainFormOnTaskBar = false;

  // Creates a form from its stored description and stores it into `reference`
  // before anything else sees it. The first form created is the main form.
  template <class F>
  void CreateForm(F*& reference) {
    StartupGuard([&] {
      std::unique_ptr<F> form = LoadForm<F>();
      reference = form.get();
      Adopt(std::unique_ptr<Gtk::Window>(form.release()));
    });
  }

  // Shows the main form as the launcher asked, types the first address of the
  // command line into it, opens a new window for each other one, and runs the
  // loop until the main form closes.
  void Run();

  // Starts another run of the program with `address` (none: an empty window).
  void NewWindow(const std::string& address = {});

  // The caption of the error box: the executable's name, as ExeTitle says.
  const std::string& Title() const { return title_; }

  // An error that escaped a command or a signal: the standard error box once
  // the loop runs, the fatal report before.
  void HandleException(std::exception_ptr error);
  // The standard error box for an error; nothing for the silent kind.
  void ShowException(std::exception_ptr error);

  // The pieces of Run, for hosts that drive the loop themselves: the loop runs
  // from the first ProcessMessages on.
  void ShowMainForm();
  void ProcessMessages();

  // Runs `step`; an error in it ends start-up with the fatal report.
  void StartupGuard(const std::function<void()>& step);

  // Ends the program as the main form's close button does, from outside (a
  // signal): the boxes and dialogs still open answer as closed, the loop
  // ends, and the process exits with `exit_code`.
  void Terminate(int exit_code);
  // What must be undone at every end that the program sees: after the last
  // form has gone, and before the fatal report's exit. Runs once, the last
  // given first.
  void AtEnd(std::function<void()> undo);

  TApplication();
  ~TApplication();

 private:
  friend void FatalReport(std::exception_ptr error);

  void ReadOptions(std::vector<std::string> args);
  void OpenAddresses();
  void Adopt(std::unique_ptr<Gtk::Window> form);
  void RunEnds() noexcept;

  std::string exe_name_;
  std::string title_;
  ShowCommand show_ = ShowCommand::Normal;
  std::vector<std::string> addresses_;  // from the command line, until they are opened
  bool initialized_ = false;
  bool toolkit_ = false;  // the toolkit can show a box
  bool looping_ = false;
  std::vector<std::unique_ptr<Gtk::Window>> forms_;
  Gtk::Window* main_form_ = nullptr;
  std::vector<std::function<void()>> ends_;
  int exit_code_ = 0;
};

extern TApplication* Application;

// The program's own start-up, which each program defines once (the
// browser's in src/Startup.cpp), so that main() stays the four calls of the
// application object. Initialize() calls StartBeforeToolkit() once the
// words are bound and before the options and the display, and Start() once
// the toolkit runs, before the first form. An error in Start() ends start-up
// with the fatal report.
void StartBeforeToolkit();
void Start();

// Initialize reads the process's own command line; a host that parses its
// own arguments first hands the rest over here instead, before Initialize.
void SetCommandLine(int argc, char** argv);

}  // namespace framework
