// What the developer tools above the frame analysis ask of it, and where it hands them what they
// need. The add-on's root wires the record with the add-on object (to the developer section's
// controls and its lights dump), so that the frame analysis never includes the tools.
//
// Contract:
// - Every pointer is set before any handler runs and stays as long as the add-on object.
// - The three values are read without a lock (each an atomic).
// - after_light runs on the thread that recorded the light into `list`, after the light's passes
//   and before the game's state is put back, with no lock of the frame analysis held; it is
//   called only while lights_dump_armed reads set, and it may record its own pass into the list.
#pragma once

#include <atomic>

#include "base/base_relaxed.hpp"
#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"

namespace frame {

using AfterLightFn = void (*)(host::command_list* list, const FrameData& data, const host::buffer_range& lights);

struct DeveloperHooks {
  const std::atomic<bool>* lights_dump_armed = nullptr;    // a lights dump waits: b13 is taken also with the light off
  const base::Relaxed<bool>* shadow_debug_view = nullptr;  // the shadow-debug feed runs: the depth is copied also then
  const base::Relaxed<float>* depth_bias = nullptr;        // the light's shadow depth bias, in the cascades' units
  AfterLightFn after_light = nullptr;  // the lights dump: the list, the FrameData copy, the game's lights range
};

}  // namespace frame
