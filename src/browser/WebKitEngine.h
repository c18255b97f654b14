// The engine's process-wide state: one web context for every pane and the
// rendering choice, made once when the application starts.
#pragma once

#include <webkit2/webkit2.h>

namespace browser {

class Engine {
 public:
  // The one engine of the process; made by the application's initialization.
  static Engine& Get();

  WebKitWebContext* Context() const { return context_; }
  // Without a GPU, pages are drawn without compositing.
  bool SoftwareRendering() const { return software_rendering_; }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

 private:
  Engine();
  ~Engine() = default;

  WebKitWebContext* context_ = nullptr;
  bool software_rendering_ = false;
};

}  // namespace browser
