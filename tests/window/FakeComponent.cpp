/*
 * Stands in for the browser component while the window is tested. CreateComponent gives the window
 * a FakeComponent, whose operations write their names into one shared FakeEngine and answer from
 * the settings held there. Tests reach the same FakeEngine through Fake(), so they choose the
 * answers before acting and read the recorded calls afterwards.
 */
#include "window/FakeComponent.h"

#include "browser/OleErrors.h"
#include "framework/Application.h"

// The recording component has no process to prepare and no engine to start.
void framework::StartBeforeToolkit() {}
void framework::Start() {}

// Built on the first call and kept for the whole run, so it outlives each component and its
// settings last until a test resets them.
FakeEngine& Fake() {
  static FakeEngine engine;
  return engine;
}

namespace browser {

namespace {

class FakeComponent final : public Component {
 public:
  FakeComponent() {
    view_.set_can_focus(true);
    Fake().last_view = &view_;
    Fake().last = this;
    Fake().last = this;
    view_.signal_parent_changed().connect([](Gtk::Widget*) { Signal("parent-set"); });
    view_.signal_map().connect([] { Signal("map"); });
  }
  ~FakeComponent() override {
    // A newer component may already have put itself here; then the older one must leave the
    // pointer alone as it goes.
    if (Fake().last == this) Fake().last = nullptr;
  }
  Gtk::Widget& View() override { return view_; }
  Status Navigate(const browser::WideString& address) override {
    return Answer("Navigate", address);
  }
  Status GoBack() override { return Answer("GoBack"); }
  Status GoForward() override { return Answer("GoForward"); }
  Status Refresh() override { return Answer("Refresh"); }

  // The pane's own commands: recorded, nothing to act on.
  bool CanGoBack() const override { return Fake().can_go_back; }
  bool CanGoForward() const override { return Fake().can_go_forward; }
  bool IsLoading() const override { return Fake().loading; }
  void Reload(bool from_network) override { Note(from_network ? "ReloadFromNetwork" : "Reload"); }
  void Stop() override { Note("Stop"); }
  void Find(const std::string& text) override {
    Note("Find");
    Fake().searched.push_back(text);
  }
  void FindNext() override { Note("FindNext"); }
  void FindPrevious() override { Note("FindPrevious"); }
  void FindFinish() override { Note("FindFinish"); }
  double Zoom() const override { return Fake().zoom; }
  void SetZoom(double level) override { Fake().zoom = level; }
  void Print() override { Note("Print"); }
  void AskToClose(std::function<void()> may_close) override { may_close(); }
  void ToggleTrackerBlocking() override { Note("ToggleTrackerBlocking"); }
  bool TrackersBlocked() const override { return true; }
  void CancelDownload(std::uint64_t id) override {
    Note("CancelDownload");
    Fake().cancelled.push_back(id);
  }
  void Inspect() override { Note("Inspect"); }

 private:
  static void Signal(const char* name) {
    if (Fake().in_signal) Fake().in_signal(name);
  }
  // The call is recorded before raise runs, so an operation that throws still shows up among the
  // calls.
  Status Answer(const char* op, std::u16string address = {}) {
    Fake().calls.push_back({op, std::move(address)});
    if (Fake().raise) Fake().raise();
    return Fake().answer;
  }
  void Note(const char* op) { Fake().calls.push_back({op, {}}); }
  Gtk::DrawingArea view_;
};

}  // namespace

std::unique_ptr<Component> CreateComponent(Report) {
  // Thrown before anything is built, so last and last_view keep what they held.
  if (Fake().fail_create) throw EOleException("Class not registered", 0x80040154);
  return std::make_unique<FakeComponent>();
}

}  // namespace browser
