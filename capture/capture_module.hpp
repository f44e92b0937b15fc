// The capture module as the rest of the add-on sees it: its file's path, its present step and the
// controls the developer tools show. Its handlers are parts of the add-on's event rows
// (capture_recorder.hpp, core/core_events.cpp).
//
// Contract:
// - form_capture_file_path runs once at attach, before the event rows are registered.
// - arm_capture and capture_status are called from the overlay thread, capture_present_step
//   from the present thread (last thing in the core's present part); all three are safe at any
//   time after the attach.
// - capture_status and bundle_status are copies: always one complete text; bundle_size_text is
//   for the overlay thread.
// - finish_capture_writes waits until every capture file handed over is written (detach, tests).
#pragma once

#include <string>

#include "base/base_text.hpp"
#include "platform/host_api.hpp"

namespace capture {

// "GLMV_frame.txt" beside the add-on's own module file.
void form_capture_file_path();
void capture_present_step();
// Starts a capture at the first present `seconds` from now (the panel passes 5); also during a
// capture, which then starts over.
void arm_capture(double seconds);
base::FixedText<256> capture_status();
void finish_capture_writes();
// What became of the last capture bundle (capture_bundle.hpp), empty when nothing; and what a
// capture will keep beside GLMV_frame.txt and how large (for the developer tools).
base::FixedText<256> bundle_status();
std::string bundle_size_text();

}  // namespace capture
