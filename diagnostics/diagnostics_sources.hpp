// What the diagnostics read and change of other modules' records: the one place that knows where
// each value lives and which lock guards it. Each function takes that lock, copies (or changes)
// what it needs and lets the lock go before returning; none holds two locks at once.
//
// Contract:
// - The frame analysis's leaf locks (the lighting lock, the executed-states lock) are taken
//   through the counted acquisition, so a wait for them shows in the handler timing.
// - Callable from any thread but a handler that holds one of these locks.
#pragma once

#include <cstdint>
#include <string>

#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"

namespace diagnostics {

// A copy of FrameData (frame-data lock).
frame::FrameData CopyFrameData();
// globals_frame when globals_valid is set, else 0 (frame-data lock).
uint64_t GlobalsFrame();
// The frame number the light module counts (atomic).
uint64_t FrameNumber();

// The game's lighting constants (b13 of its lighting pass): forgotten (buffer none, offset 0, size
// all ones), so that the next lighting pass sets it again, or copied (lighting lock).
void ForgetLightsRange();
host::buffer_range CopyLightsRange();

// The states that the last executed barriers left the shadow map and the main depth in, each
// `fallback` when none is known (executed-states lock).
struct ExecutedStates {
  uint32_t shadow_map = 0;  // the shadow map's state
  uint32_t main_depth = 0;  // the main depth's state
};
ExecutedStates ExecutedStatesOf(uint64_t shadow_map, uint32_t shadow_fallback, uint64_t main_depth,
                                uint32_t depth_fallback);

// The add-on's data folder, "Sunweft" beside its own module file, with a closing separator; empty
// when the module's file is not known. The folder itself may not exist.
std::string DataFolder();

}  // namespace diagnostics
