// A component that records what the window asks of it and answers as told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/drawingarea.h>

#include "browser/Component.h"

struct Call {
  std::string op;
  std::u16string address;
  bool operator==(const Call&) const = default;
};

struct FakeEngine {
  std::vector<Call> calls;
  browser::Status answer;       // what the next operations answer
  std::function<void()> raise;  // when set, operations raise this instead
  bool fail_create = false;
  // Runs in the view's toolkit signals: "parent-set" while the form is made,
  // "map" while the window is shown.
  std::function<void(const std::string& signal)> in_signal;
  const void* last_view = nullptr;     // the widget of the newest component
  browser::Component* last = nullptr;  // the newest component, to send its signals
  void Reset() { *this = FakeEngine{}; }
};

FakeEngine& Fake();
