#include "core/core_addon.hpp"

#include <atomic>
#include <memory>

namespace core {
Addon* g_addon = nullptr;
namespace {
std::unique_ptr<Addon> g_previous;      // the object before the current one; see addon_reset
std::unique_ptr<Addon> g_current;       // owns *g_addon
std::atomic<uint64_t> g_generation{0};  // hands each object's timing a new generation
}  // namespace
}  // namespace core

Addon& addon_reset() {
  using namespace core;
  g_previous = std::move(g_current);
  g_current = std::make_unique<Addon>();
  g_current->timing.generation = g_generation.fetch_add(1) + 1;
  g_addon = g_current.get();
  g_timing = &g_addon->timing;
  g_watch.store(0, std::memory_order_release);  // the new object neither times nor captures
  return *g_addon;
}
