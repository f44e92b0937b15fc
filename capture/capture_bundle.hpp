// The capture bundle: what the light read in one frame of a capture, kept beside GLMV_frame.txt
// in a folder of its own under the add-on's data folder "Sunweft" (only when that folder exists),
// in the layout of capture_bundle_format.hpp, so that a maintainer can replay a player's frame
// (sunweft-replay --from-capture).
//
// The life of a bundle, on the present thread: when a capture's recording begins, its folder is
// made and the renderer is asked for the next render's inputs (renderer_input_copy.hpp); each
// present then asks whether
// they came back; once they have, the files are handed to the capture's writer, which writes them,
// the manifest last (through a temporary name and a rename), and sets the bundle status. A bundle
// whose inputs do not come back within 600 presents, or that cannot be written whole, says so.
//
// Contract:
// - start_bundle, bundle_present_step and the writer's write_bundle never take the capture lock;
//   start_bundle and bundle_present_step run on the present thread, cancel_bundle on the overlay
//   thread (arming), write_bundle on the writer's thread. The bundle status is set under the status
//   lock, only when no arming came after the capture (its generation), like the capture status.
// - bundle_size_text_of is for the overlay thread: it asks the renderer for its estimate at most once
//   a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/base_text.hpp"
#include "renderer/renderer_input_copy.hpp"

namespace capture {

struct CaptureModule;

inline constexpr uint32_t bundle_presents_most = 600;  // presents a bundle waits for the light's inputs

// What the writer needs for one bundle.
struct BundleJob {
  std::string folder;              // the bundle's folder (made when the capture began), no closing separator
  renderer::CopiedInputs inputs;   // the light's inputs as they came back
  std::string settings;            // the settings, Key=Value lines
  std::string taken;               // "YYYY-MM-DD HH:MM:SS"
  uint64_t status_generation = 0;  // the capture status's generation when the capture ended
};

// The bundle's record in the capture module.
struct BundleState {
  std::atomic<bool> waiting{false};  // inputs were asked for and have not come back
  uint32_t presents = 0;             // presents since they were asked for (present thread)
  std::string folder;                // the bundle's folder, made when the capture began (present thread)
  std::string taken;                 // when the capture began, local time (present thread)
  uint64_t status_generation = 0;    // the status generation of the capture (present thread)
  uint64_t size_asked_ms = 0;        // when the overlay last asked for the estimate (overlay thread)
  base::FixedText<256> status;       // what became of the last bundle; guarded by the status lock
};

// The data folder, "Sunweft" beside the add-on's module file with a closing separator; empty when
// the module's file is not known.
std::string data_folder();

// A capture's recording begins: the light's inputs are asked for when the data folder exists.
void start_bundle(CaptureModule& c, uint64_t status_generation);
// The bundle's part of every present.
void bundle_present_step(CaptureModule& c);
// Arming again: a bundle under way is dropped and its status cleared.
void cancel_bundle(CaptureModule& c);
// The bundle status (a copy), empty when there is nothing to say.
base::FixedText<256> bundle_status_of(CaptureModule& c);
// The developer tools' line on what a capture will keep beside GLMV_frame.txt, and how large.
std::string bundle_size_text_of(CaptureModule& c);

// The writer's part (capture_bundle_files.cpp): the files into the job's folder, the manifest
// last; the status and the log line. False when the bundle could not be written whole.
bool write_bundle(CaptureModule& c, const BundleJob& job);
// Makes a new folder of that name, or of it with "-2", "-3" ... when the name is taken (a
// bundle never writes into an existing folder); the folder made, empty when none could be.
std::string make_bundle_folder(const std::string& base);

}  // namespace capture
