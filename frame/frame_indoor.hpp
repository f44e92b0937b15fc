// The indoor estimate: how open the place around the camera is (0 indoors, 1 outdoors), from the
// companion module "Sunweft.asi" when it answers (frame_companion.hpp), else guessed from two
// shares the light's scatter pass measures: the sunlit share of the air in view and the open share
// of the points around the camera (read back a few renders late, below 0 until measured). Also
// the same idea for the fire glow, which by moonlight takes its outdoor strength. Everything
// starts at outdoors.
//
// Contract:
// - OutdoorFactor runs at each injection that passes its data checks (not when the renderer then
//   refuses). It reads the renderer's shares and asks the companion with no lock held, then eases
//   the values below under `lock`, so that two injections at once cannot interleave their steps.
// - Readers (the Details section, tools) read the values without the lock: each is a Relaxed value
//   or an atomic, so a read never tears; values a frame apart may be mixed, which they accept.
// - The companion's entry points, once found, stay for the process.
// - indoor_shares_text and indoors_text own the Details section's wording of the estimate.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/base_relaxed.hpp"
#include "base/base_text.hpp"

namespace frame {

// The companion's exports: SNW_GetInterior fills an age and answers 1 indoors, 0 or above
// outdoors, below 0 no answer; SNW_GetState answers -1 (no Witcher Native Bridge), -2 (an older
// one) or anything else (its script has not answered yet).
using CompanionInteriorFn = int (*)(uint64_t* age);
using CompanionStateFn = int (*)();

inline constexpr float sun_up_height = 0.05f;  // a lower sun gives its light at the horizon or under it

struct IndoorState {
  std::mutex lock;                                      // the indoor lock (a leaf): guards the easing below
  base::Relaxed<float> sun_height{1.0f};                // z of the game's direction to the sun, as last given
  base::Relaxed<float> eased_sunlit_share{1.0f};        // share of the air in view that is sunlit, eased
  base::Relaxed<float> eased_open_share{1.0f};          // share of the points around the camera that are open, eased
  base::Relaxed<int32_t> companion_verdict{-1};         // 1 indoors; 0 or above outdoors; below 0 no answer
  base::Relaxed<bool> taken_as_indoors{false};          // the companion said outdoors, but no light reaches the air
  base::Relaxed<float> outdoor_factor{1.0f};            // the result: 1 outdoors, 0 indoors
  base::Relaxed<float> eased_outdoor{1.0f};             // the eased value behind outdoor_factor on the companion's path
  base::Relaxed<float> fire_glow_outdoor_factor{1.0f};  // the same for the fire glow
  base::Relaxed<bool> moonlight{false};                 // the game's sun is the moon (its light is bluish)
  std::atomic<CompanionInteriorFn> get_interior{nullptr};  // SNW_GetInterior once found; null before
  std::atomic<CompanionStateFn> get_state{nullptr};        // SNW_GetState once found; null before
  std::atomic<uint64_t> last_companion_lookup{0};          // tick count (ms) of the last search for the module
};

// The two factors of one injection.
struct OutdoorFactors {
  float outdoor = 1.0f;    // haze shadows, extra haze and dust: 1 outdoors, 0 indoors
  float fire_glow = 1.0f;  // the fire glow's blend between its indoor and outdoor strength
};

// The estimate's step for one injection: the sun's height (z of row 9 of the game's b0) and
// whether its light is the moon's (which it stores for the readers).
OutdoorFactors OutdoorFactor(float sun_height, bool moonlight);

// S(t) = t t (3 - 2 t) for t clamped to 0..1.
float smooth_step01(float t);

// ---- The Details section's texts ----------------------------------------------------------

// Lines 9 to 11 of the Details section, given the renderer's raw shares (below 0: not measured).
struct IndoorShareLines {
  base::FixedText<320> shares;      // "Sunlit air in view: ..."; empty while no share was measured
  const char* horizon = nullptr;    // the sun at the horizon or under it; null otherwise
  const char* moonlight = nullptr;  // moonlight without a verdict; null otherwise
};
IndoorShareLines indoor_shares_text(float sunlit_share, float open_share);

// What follows "Indoors: " (line 13); `asked` says whether the companion's SNW_GetState answered
// `state`.
const char* indoors_text(bool asked, int state);

}  // namespace frame
