// The capture module: its registration (descriptor tracking, the pipeline registry, then the
// frame capture's handlers), its present step and the controls the developer tools show.
//
// Contract:
// - arm_capture and capture_status are called from the overlay thread, capture_present_step
//   from the present thread (last thing in the core's present handler); all three are safe at
//   any time after registration.
// - capture_status is a copy: always one complete text.
// - finish_capture_writes waits until every capture file handed over is written (detach, tests).
#pragma once

#include "base/base_text.hpp"
#include "platform/host_api.hpp"

namespace capture {

void register_capture_module(host::module_handle addon_module);
void capture_present_step();
// Starts a capture at the first present `seconds` from now (the panel passes 5); also during a
// capture, which then starts over.
void arm_capture(double seconds);
base::FixedText<256> capture_status();
void finish_capture_writes();

}  // namespace capture
