#include "window/FakeComponent.h"

#include "browser/OleErrors.h"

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
    view_.signal_parent_changed().connect([](Gtk::Widget*) { Signal("parent-set"); });
    view_.signal_map().connect([] { Signal("map"); });
  }
  Gtk::Widget& View() override { return view_; }
  Status Navigate(const browser::WideString& address) override {
    return Answer("Navigate", address);
  }
  Status GoBack() override { return Answer("GoBack"); }
  Status GoForward() override { return Answer("GoForward"); }
  Status Refresh() override { return Answer("Refresh"); }

 private:
  static void Signal(const char* name) {
    if (Fake().in_signal) Fake().in_signal(name);
  }
  Status Answer(const char* op, std::u16string address = {}) {
    Fake().calls.push_back({op, std::move(address)});
    if (Fake().raise) Fake().raise();
    return Fake().answer;
  }
  Gtk::DrawingArea view_;
};

}  // namespace

std::unique_ptr<Component> CreateComponent() {
  if (Fake().fail_create) throw EOleException("Class not registered", 0x80040154);
  return std::make_unique<FakeComponent>();
}

}  // namespace browser
