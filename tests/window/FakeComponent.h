// A component that records what the window asks of it and answers as told.
// The pane listens to its signals (Fake().last), as it listens to the
// engine's: a test emits them to drive the pane's lines, bars and strip.
#pragma once

#include <cstdint>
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
  // What the pane's own commands find and change.
  bool can_go_back = false, can_go_forward = false, loading = false;
  double zoom = 1;
  std::vector<std::string> searched;     // Find's texts, in order
  std::vector<std::uint64_t> cancelled;  // CancelDownload's ids, in order
  // A new test's engine: the component and its view stay, as the form does.
  void Reset() {
    FakeEngine fresh;
    fresh.last_view = last_view;
    fresh.last = last;
    *this = std::move(fresh);
  }
};

FakeEngine& Fake();
