// The library's exports: the name and description the host lists, and, for tools over the
// simulated host (sunweft-replay), four reads of what the add-on holds and a wait for its shader
// build.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/base_timing.hpp"

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "frame/frame_facts.hpp"
#include "platform/entry.hpp"
#include "renderer/renderer_build.hpp"

extern "C" {
SUNWEFT_EXPORT extern const char* const NAME;
SUNWEFT_EXPORT extern const char* const DESCRIPTION;
const char* const NAME = core::addon_name;
const char* const DESCRIPTION = core::addon_description;
}

// The renderer status, cut to fit `size`; empty before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftRendererStatus(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  if (core::g_addon == nullptr) return;
  std::snprintf(buffer, size, "%s", renderer::renderer_status().c_str());
}

// Waits until the shader build started so far has ended (the build runs on a thread of the
// add-on's own); returns at once when none runs or before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftFinishShaderBuild() {
  if (core::g_addon == nullptr) return;
  renderer::finish_shader_build();
}

// What the frame analysis holds now (the per-second texts, the shown depth, the camera as read
// and the ages of its parts); left as it was before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftFrameFacts(frame::FrameFacts* out) {
  if (out == nullptr || core::g_addon == nullptr) return;
  frame::read_frame_facts(out);
}

// The handler timing's running totals and the clocks beside them (base::timing_totals), and,
// given earlier totals and the presents since, the span's figures by the window's rule
// (base::timing_between). On the present thread; nothing is written before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftHandlerTimes(base::TimingTotals* now, const base::TimingTotals* since,
                                                        uint64_t frames, base::TimingResults* figures) {
  if (now == nullptr || core::g_addon == nullptr) return;
  *now = base::timing_totals();
  if (since != nullptr && figures != nullptr) *figures = base::timing_between(*since, *now, frames);
}

// For the simulated host's timing of its calls into the add-on (sim/host/sim_callback_times.hpp):
// the calling thread's handler-timing counters (base::HandlerTiming, made on first use), which it
// reads before and after each call; null before the attach. Valid while the add-on object lives.
extern "C" SUNWEFT_TOOL_EXPORT const std::atomic<uint64_t>* SunweftThreadTimingCounters() {
  if (core::g_addon == nullptr) return nullptr;
  return base::thread_timing()->counters;
}
