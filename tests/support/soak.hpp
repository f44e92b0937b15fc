// The soak: the built-in scene played for many frames on eight recording threads with the light
// on, while the settings are changed, the game's resolution changes, the shader program is saved
// again (and so rebuilt) and the effect runtime is destroyed and made again, now and then.
// After every frame and at the end it checks what a player would notice or a later frame would
// trip over, and collects each fault as one line.
//
// Contract:
// - run_soak needs the add-on attached to `host` (linked into the caller) and its module's folder
//   `addon_dir`, where it saves the override program; it makes the simulated game itself. It
//   takes away the host's wait after each present (Host::after_present), so the shader builds run
//   across frames; a frame without the light while it is on waits for a build under way.
// - Every check names what it saw; `errors` is empty when the soak found nothing. At most 20
//   errors are kept (the count goes on).
// - Under ThreadSanitizer, its reports are counted too (see soak_tsan_reports).
// - With `failure_rate`, the host refuses one in about that many of the add-on's creations, maps,
//   heap size queries and shader compiles, at random (sim/host/sim_failures.hpp). The light may then be
//   out for a while, but only with a status that says what failed; an error logged must be a
//   refused compile's. At the end the host works again, the program is saved again, and the light
//   must be back within 100 frames, with nothing of the add-on's left on the device after the
//   effect runtime's end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/sim_host.hpp"

namespace test {

struct SoakOptions {
  uint64_t frames = 10000;    // frames played
  uint32_t threads = 8;       // recording threads of the game
  bool brisk = false;         // the events about ten times as often (a short soak meets each a few times)
  uint32_t failure_rate = 0;  // the host refuses about one call in this many at random; 0 none
  uint64_t seed = 1;          // the refusals' seed (the same seed, the same sequence of decisions)
  // Said once in a while, with the frames played so far (may be empty).
  std::function<void(uint64_t frames)> progress;
};

struct SoakResult {
  uint64_t frames = 0;              // frames played
  uint64_t light_frames = 0;        // frames whose post-processing list got the light
  uint64_t errors_seen = 0;         // errors found, also those not kept
  std::vector<std::string> errors;  // the first 20, in the order found
  uint64_t builds = 0, resizes = 0, runtimes = 0, settings_changes = 0;  // the events played
  // With failure_rate:
  uint64_t failures_injected = 0;  // calls the host refused
  std::string failures_by_kind;    // "12 maps, 3 resource creations, ..." (the kinds refused)
  uint64_t recovery_frames = 0;    // frames the light took to come back once the host worked again
};

SoakResult run_soak(sim::Host& host, const std::string& addon_dir, const SoakOptions& options);

// ThreadSanitizer reports made in this process so far (0 without ThreadSanitizer).
uint64_t soak_tsan_reports();

}  // namespace test
