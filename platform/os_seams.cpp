#include "platform/os_seams.hpp"

#include <cstring>

namespace os {
namespace {

std::atomic<test_clock*> g_test_clock{nullptr};                        // set by tests only
std::atomic<const std::vector<test_module>*> g_test_modules{nullptr};  // set by tests only
std::atomic<bool> g_test_modules_replace{false};                       // the list replaces the real one

// A host that drives the clock of an add-on it loaded exports SunweftSimClock; the add-on's copy
// of this layer picks it up on first use.
using host_clock_fn = test_clock* (*)();
std::atomic<bool> g_host_clock_resolved{false};    // the look-up ran (idempotent)
std::atomic<host_clock_fn> g_host_clock{nullptr};  // the host's clock export, if any

}  // namespace

void install_test_clock(test_clock* clock) { g_test_clock.store(clock, std::memory_order_release); }

void install_test_modules(const std::vector<test_module>* modules, bool replace) {
  g_test_modules_replace.store(replace, std::memory_order_release);
  g_test_modules.store(modules, std::memory_order_release);
}

namespace seams {

test_clock* active_clock() {
  if (test_clock* c = g_test_clock.load(std::memory_order_acquire)) return c;
  if (!g_host_clock_resolved.load(std::memory_order_acquire)) {
    void* sym = host_export("SunweftSimClock");
    host_clock_fn fn = nullptr;
    static_assert(sizeof(sym) == sizeof(fn));
    if (sym != nullptr) std::memcpy(&fn, &sym, sizeof(fn));
    g_host_clock.store(fn, std::memory_order_release);
    g_host_clock_resolved.store(true, std::memory_order_release);
  }
  host_clock_fn fn = g_host_clock.load(std::memory_order_acquire);
  return fn != nullptr ? fn() : nullptr;
}

test_clock* timing_clock() {
  test_clock* c = active_clock();
  return c != nullptr && !c->system_timing.load(std::memory_order_relaxed) ? c : nullptr;
}

uint64_t read_test_stamp(test_clock* clock) {
  clock->timestamp_reads.fetch_add(1, std::memory_order_relaxed);
  const uint64_t step = clock->timestamp_step.load(std::memory_order_relaxed);
  return clock->timestamp.fetch_add(step, std::memory_order_relaxed) + step;
}

bool host_executable_path(std::string* path) {
  using path_fn = const char* (*)();
  void* sym = host_export("SunweftSimExecutablePath");
  if (sym == nullptr) return false;
  path_fn fn = nullptr;
  static_assert(sizeof(sym) == sizeof(fn));
  std::memcpy(&fn, &sym, sizeof(fn));
  const char* answer = fn();
  if (answer == nullptr || answer[0] == '\0') return false;
  *path = answer;
  return true;
}

host_clipboard set_host_clipboard(const std::string& text) {
  using set_fn = int (*)(const char*, size_t);  // 1 taken, 0 refused, -1 no host
  void* sym = host_export("SunweftSimSetClipboard");
  if (sym == nullptr) return host_clipboard::absent;
  set_fn fn = nullptr;
  static_assert(sizeof(sym) == sizeof(fn));
  std::memcpy(&fn, &sym, sizeof(fn));
  const int answer = fn(text.data(), text.size());
  return answer > 0 ? host_clipboard::taken : answer == 0 ? host_clipboard::refused : host_clipboard::absent;
}

const std::vector<test_module>* test_modules() { return g_test_modules.load(std::memory_order_acquire); }

bool test_modules_replace() { return g_test_modules_replace.load(std::memory_order_acquire); }

const test_module* find_test_module(module_handle module) {
  const auto* list = test_modules();
  if (list == nullptr) return nullptr;
  for (const auto& t : *list)
    if (t.handle == module) return &t;
  return nullptr;
}

}  // namespace seams
}  // namespace os
