// The developer tools' record and what their buttons start: a weather snapshot (the game's view
// and global constants, named by hand after the weather and time of day), a dump of the game's
// point-light list, and the shadow-debug feed's controls. Both dumps are appended to text files in
// the add-on's data folder, "Sunweft" beside the add-on, which is never created: when it is
// missing, the failure is said beside the button. The section that shows them is
// diagnostics/ui/diagnostics_ui_developer.hpp.
//
// Contract:
// - save_weather_snapshot, arm_lights_dump and WriteWeatherSnapshot run on the host's overlay
//   thread.
//   DumpLightsIfArmed runs on a thread that records a game command list, right after the light
//   was recorded into it, with no lock held.
// - The overlay and the recording threads share only LightsDumpArmed (set and cleared by atomic
//   exchange, tested by an atomic load) and the status texts (under texts_lock). The overlay copies
//   FrameData through the frame analysis's reads (frame_facts.hpp); the recording thread is handed
//   its copies by the injection.
// - An armed dump is disarmed only once a read-back of the game's lights has come back: it waits
//   across frames, also across frames in which the light is not rendered.
// - Every failure ends in a status text beside its button; nothing is logged.
//
// Pitfalls:
// - Arming forgets the game's lights range and every dump copy recorded before, so the list
//   dumped is always that of a lighting pass after the press.
// - The shadow-debug controls are read by other threads without a lock (each a Relaxed value);
//   DepthBias is also the light's own shadow depth bias, read by the injection as it builds the
//   light's constants.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/base_relaxed.hpp"
#include "base/base_text.hpp"
#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"
#include "platform/module_local.hpp"

namespace diagnostics {

inline constexpr size_t snapshot_name_capacity = 64;  // bytes, the end mark included

// The developer tools' process-wide record; nothing of it is stored in the configuration.
struct DeveloperState {
  // Overlay thread only:
  char SnapshotName[snapshot_name_capacity] = {};  // written into the next snapshot's header
  base::FixedText<160> SnapshotStatus;             // the outcome of the last snapshot request
  // Shared with the recording threads:
  std::atomic<bool> LightsDumpArmed{false};  // a lights dump is wanted; cleared once it was written
  std::mutex texts_lock;                     // guards the two texts below (a leaf: nothing is taken under it)
  base::FixedText<200> LightsDumpStatus;     // the state of the lights dump; texts_lock
  base::FixedText<160> FeedStatus{"Waiting for the first frame."};  // the shadow-debug feed's; texts_lock
  // The shadow-debug controls, written on the overlay thread and read by the feed and the light:
  base::Relaxed<bool> ShadowDebugView{false};  // the feed runs and its technique is on
  base::Relaxed<int32_t> DebugColours{0};      // the effect's colouring, 0 to 4
  base::Relaxed<float> DepthBias{0.0005f};     // the shadow depth bias, in the cascades' depth units
  base::Relaxed<float> TintStrength{0.4f};     // how strongly the effect tints the picture
};

// The current add-on object's developer record (the pointer is defined and set by the add-on's
// root with the add-on object, before any handler can run).
extern SUNWEFT_MODULE_LOCAL DeveloperState* g_developer;
inline DeveloperState& developer() { return *g_developer; }

// The snapshot button: refuses while the light is off or the global constants are more than 64
// frames old (the status says why), else WriteWeatherSnapshot.
void save_weather_snapshot();
// The dump button: forgets the game's lights range and the dump copies recorded so far, then arms.
void arm_lights_dump();

// Appends one snapshot of FrameData's view and global constants to weather_snapshots.txt.
void WriteWeatherSnapshot();

// The frame analysis's hook after each light recorded into `cmd_list` (frame_hooks.hpp, wired by
// the add-on's root), with the FrameData copy the light was rendered from and the game's lights
// range as the lighting pass last gave it: records a copy of the game's lights while a dump is
// armed, and writes the dump once a copy has come back.
void DumpLightsIfArmed(host::command_list* cmd_list, const frame::FrameData& frame, const host::buffer_range& lights);

// A copy of a status text, taken under texts_lock.
base::FixedText<200> LightsDumpStatus();
base::FixedText<160> FeedStatus();

}  // namespace diagnostics
