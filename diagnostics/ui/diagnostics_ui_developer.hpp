// The developer section at the top of the overlay's "Developer tools": the snapshot and lights
// dump buttons with their texts, the shadow-debug controls and their feed's state, and the sun,
// the camera and the size of each shadow cascade.
//
// Contract:
// - Runs on the host's overlay thread, once per overlay frame while "Developer tools" is open.
// - The buttons call the developer record's actions (diagnostics_developer.hpp); the controls
//   write the record's Relaxed fields, which other threads read without a lock.
// - What it shows of the frame analysis comes through its copy-out reads (frame_facts.hpp).
#pragma once

#include "platform/host_api.hpp"

namespace diagnostics {

// `runtime` is the one the host gave the overlay (may be null).
void draw_developer_section(host::effect_runtime* runtime);

}  // namespace diagnostics
