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

// The modules' accessors: each module's header declares its pointer, and only the root defines
// and sets them, so that no module includes the root.
namespace base {
BaseState* g_base = nullptr;
TimingState* g_timing = nullptr;
}  // namespace base
namespace settings {
Settings* g_settings = nullptr;
DetailsState* g_details = nullptr;
}  // namespace settings
namespace tracking {
TrackingModule* g_tracking = nullptr;
}
namespace frame {
FrameModule* g_frame = nullptr;
}
namespace renderer {
Renderer* g_renderer = nullptr;
}
namespace capture {
CaptureModule* g_capture = nullptr;
}
namespace diagnostics {
DeveloperState* g_developer = nullptr;
DredState* g_dred = nullptr;
}  // namespace diagnostics

namespace core {
namespace {

// Points every module's accessor at the object's records and wires what the frame analysis
// hands the developer tools (frame_hooks.hpp).
void wire(Addon& a) {
  base::g_base = &a.base;
  base::g_timing = &a.base.timing;
  settings::g_settings = &a.settings;
  settings::g_details = &a.details;
  tracking::g_tracking = &a.tracking;
  frame::g_frame = &a.frame;
  renderer::g_renderer = &a.renderer;
  capture::g_capture = &a.capture;
  diagnostics::g_developer = &a.developer;
  diagnostics::g_dred = &a.dred;
  frame::DeveloperHooks& hooks = a.frame.hooks;
  hooks.lights_dump_armed = &a.developer.LightsDumpArmed;
  hooks.shadow_debug_view = &a.developer.ShadowDebugView;
  hooks.depth_bias = &a.developer.DepthBias;
  hooks.after_light = diagnostics::DumpLightsIfArmed;
  a.frame.draw_count = &a.core.draw_counter;
}

}  // namespace
}  // namespace core

Addon& addon_reset() {
  using namespace core;
  g_previous = std::move(g_current);
  g_current = std::make_unique<Addon>();
  g_current->base.timing.generation = g_generation.fetch_add(1) + 1;
  g_addon = g_current.get();
  wire(*g_addon);
  base::g_watch.store(0, std::memory_order_release);  // the new object neither times nor captures
  return *g_addon;
}
