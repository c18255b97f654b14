// What the program does to the process it runs in, so that it keeps nothing
// and leaves nothing behind: each a named step that src/Startup.cpp calls in
// its order. None of them needs the engine.
#pragma once

namespace process {

// Before the toolkit and the display.

// The engine expects every floating-point exception masked, before it exists.
void MaskFloatingPointExceptions();
// Without a GPU, nothing sets up GL for nothing; true when pages are to be
// drawn without compositing.
bool ChooseRendering();
// Outside a desktop session no D-Bus session bus is started for the program.
void KeepNoBusOfItsOwn();
// Mesa's shader cache stays off.
void KeepNoShaderCache();

// Once the toolkit runs.

// Said on standard error, started as root.
void WarnIfRoot();
// What dead runs of the program (and the sandboxes of their pages) left in
// the runtime folder goes.
void ClearStaleRuntimeFolders();
// The program's folder in the runtime folder, for the toolkit's recent files
// and the spell checker's words, and the media registry's own folder, which
// the pages' sandbox may only read; both go at the end. Before the engine starts.
void MakeRuntimeFolders();
// The media registry is built in its folder by a helper outside the sandbox,
// at the lowest priority: the pages only read it.
void BuildMediaRegistry();
// The toolkit records nothing: the file chooser's settings in memory, the
// recent files in the program's runtime folder, and its config folders,
// made for nothing, taken away at the end.
void KeepToolkitRecordsInMemory();
// The page inspector keeps its settings and cache in a store of its own
// under the cache and data folders, which no setting of the engine's moves:
// what of it was not there at start goes at the end.
void KeepNoInspectorStore();
// SIGTERM, SIGINT and SIGHUP end the program as its close button does.
void EndOnSignals();
// Everything the steps above left outside the process goes. Idempotent.
void CleanUp();

}  // namespace process
