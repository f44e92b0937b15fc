// The developer record's actions and status texts: what the developer section's buttons start and
// what it shows beside them.
#include "diagnostics/diagnostics_developer.hpp"

#include <mutex>

#include "frame/frame_facts.hpp"
#include "renderer/renderer_lights_dump.hpp"
#include "settings/settings_model.hpp"

namespace diagnostics {
namespace {

constexpr uint64_t globals_fresh_frames = 64;  // a copy of the global constants this old is too old

}  // namespace

void save_weather_snapshot() {
  DeveloperState& d = developer();
  if (!settings::settings().Enabled) {
    d.SnapshotStatus.set("Turn on Volumetric sunlight first: the global constants are read through it");
    return;
  }
  const uint64_t taken = frame::read_globals_frame();
  if (taken == 0 || frame::current_frame_number() - taken >= globals_fresh_frames) {
    d.SnapshotStatus.set("No copy of the global constants yet: is the light running?");
    return;
  }
  WriteWeatherSnapshot();
}

void arm_lights_dump() {
  DeveloperState& d = developer();
  // The next lighting pass gives the range again, and no copy recorded before now is written:
  // the list dumped is that of a frame drawn after the press.
  frame::forget_lights_range();
  renderer::forget_lights_dump_copies();
  d.LightsDumpArmed.exchange(true);
  std::lock_guard<std::mutex> guard(d.texts_lock);
  d.LightsDumpStatus.set("Armed: close the menu");
}

base::FixedText<200> LightsDumpStatus() {
  DeveloperState& d = developer();
  std::lock_guard<std::mutex> guard(d.texts_lock);
  return d.LightsDumpStatus;
}

base::FixedText<160> FeedStatus() {
  DeveloperState& d = developer();
  std::lock_guard<std::mutex> guard(d.texts_lock);
  return d.FeedStatus;
}

}  // namespace diagnostics
