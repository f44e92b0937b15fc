// The capture module: its registration (descriptor tracking, the pipeline registry, then the
// frame-capture handlers), its present step and its controls.
#pragma once

#include "platform/host_api.hpp"

namespace capture {

void register_capture_module(host::module_handle addon_module);
// Called by the core's present handler, last thing in it.
void capture_present_step();
void arm_capture(int seconds);
const char* capture_status();

}  // namespace capture
