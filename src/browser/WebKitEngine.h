// The engine's process-wide state: one web context for every pane, the
// rendering choice and the sandbox, made once at start-up (src/Startup.cpp).
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "browser/WebKitMemoryWatch.h"
#include "framework/Exceptions.h"

namespace browser {

// Whether the engine's `uri` is the address `expected`, each as the URI
// parser writes it: a request's own navigation is told by its address.
bool SameAddress(const char* uri, const std::string& expected);

// A file of /proc, whole; empty where it cannot be read.
std::string ReadProcFile(const std::string& path);
// Each of the engine's processes below the program whose name (as /proc
// gives it, cut to 15 characters) begins with `name`.
void ForEachEngineProcess(std::string_view name, const std::function<void(pid_t)>& each);

// The sandbox that pages run in cannot start: no page is ever shown without it.
class ESandbox : public framework::Exception {
 public:
  using Exception::Exception;
};

// WebKitPrivacy.cpp: cookies, tracking prevention, the pages' module and the
// tracker rules, set on the context before any page.
void ProtectContext(WebKitWebContext* context);

// Turns on spelling for the person's languages, once, before the first
// process that shows pages starts (WebKitSpelling.cpp).
void SpellBeforeFirstPage(WebKitWebView* view);

class Engine {
 public:
  // Makes the one engine of the process. Throws ESandbox where the sandbox
  // for pages is missing.
  static void Start(bool software_rendering);
  static Engine& Get();

  WebKitWebContext* Context() const { return context_; }
  // Throws ESandbox where the sandbox, tried at start-up, did not start.
  void RequireSandbox();
  // Without a GPU, pages are drawn without compositing.
  bool SoftwareRendering() const { return software_rendering_; }

  // A download started: the pane of its view takes it (true); one that no
  // pane takes is cancelled.
  struct AnyTakes {
    using result_type = bool;
    template <class I>
    bool operator()(I first, I last) const {
      for (; first != last; ++first)
        if (*first) return true;
      return false;
    }
  };
  sigc::signal<bool(WebKitDownload*)>::accumulated<AnyTakes> signal_download;

  // True once after a process that shows pages was ended for its memory.
  bool TakeEndedForMemory() { return memory_.TakeEndedOne(); }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

 private:
  explicit Engine(bool software_rendering);
  ~Engine() = default;

  static Engine* started_;

  WebKitWebContext* context_ = nullptr;
  GSubprocess* sandbox_trial_ = nullptr;  // until its answer is taken
  bool software_rendering_ = false;
  MemoryWatch memory_;
};

}  // namespace browser
