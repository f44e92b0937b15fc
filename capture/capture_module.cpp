#include "capture/capture_module.hpp"

#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {

void register_capture_module(host::module_handle) {
  tracking::register_descriptor_tracking();
  tracking::register_pipeline_registry();
  // The frame-capture handlers register here once the recorder exists.
}

void capture_present_step() {}

void arm_capture(int) {}

const char* capture_status() { return "Idle."; }

}  // namespace capture
