// The indoor estimate's record: how open the place around the camera is (0 indoors, 1 outdoors),
// from the companion module "Sunweft.asi" when it answers, else guessed from the light's measured
// shares. Everything starts at outdoors.
//
// Contract:
// - The injection point writes these values (one injection at a time); the details section reads
//   them on the overlay thread without a lock. Each is a Relaxed value or an atomic, so a read
//   never tears; values a frame apart may be mixed, which the details section accepts.
// - The companion's entry points, once found, stay for the process.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core_relaxed.hpp"

namespace frame {

// The companion's exports: SNW_GetInterior fills an age and answers 1 indoors, 0 or above
// outdoors, below 0 no answer; SNW_GetState answers -1 (no Witcher Native Bridge), -2 (an older
// one) or anything else (its script has not answered yet).
using companion_interior_fn = int (*)(uint64_t* age);
using companion_state_fn = int (*)();

struct IndoorState {
  core::Relaxed<float> sun_height{1.0f};                // z of the game's direction to the sun, as last given
  core::Relaxed<float> eased_sunlit_share{1.0f};        // share of the air in view that is sunlit, eased
  core::Relaxed<float> eased_open_share{1.0f};          // share of the points around the camera that are open, eased
  core::Relaxed<int32_t> companion_verdict{-1};         // 1 indoors; 0 or above outdoors; below 0 no answer
  core::Relaxed<bool> taken_as_indoors{false};          // the companion said outdoors, but no light reaches the air
  core::Relaxed<float> outdoor_factor{1.0f};            // the result: 1 outdoors, 0 indoors
  core::Relaxed<float> fire_glow_outdoor_factor{1.0f};  // the same for the fire glow
  core::Relaxed<bool> moonlight{false};                 // the game's sun is the moon (its light is bluish)
  std::atomic<companion_interior_fn> get_interior{nullptr};  // SNW_GetInterior once found; null before
  std::atomic<companion_state_fn> get_state{nullptr};        // SNW_GetState once found; null before
};

}  // namespace frame
