// The program's start-up, step by step in the order it runs. main() reaches
// it through Application->Initialize(); nothing runs before main.
#include "Process.h"
#include "browser/Component.h"
#include "framework/Application.h"

namespace {

bool software_rendering = false;

}  // namespace

// Before the options are read and the display opens: the environment that
// the toolkit and the engine read once.
void framework::StartBeforeToolkit() {
  process::MaskFloatingPointExceptions();
  software_rendering = process::ChooseRendering();
  process::KeepNoBusOfItsOwn();
  process::KeepNoShaderCache();
}

// The toolkit runs; no form exists yet. Whatever happens from here on, the
// program's traces go at its end.
void framework::Start() {
  Application->AtEnd(&process::CleanUp);
  process::ClearStaleRuntimeFolders();
  process::MakeRuntimeFolders();
  browser::StartEngine(software_rendering);  // throws where pages have no sandbox
  process::BuildMediaRegistry();
  process::KeepToolkitRecordsInMemory();
  process::KeepNoInspectorStore();
  process::WarnIfRoot();
  process::EndOnSignals();
}
