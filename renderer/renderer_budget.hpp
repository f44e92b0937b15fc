// The GPU-time budget ("GPU budget (ms)", Settings.GpuBudget; 0 is off): while the light's
// measured GPU time stays above the budget, the light steps its quality down, its steps first
// (to three quarters, a half and a quarter of the settings', never below 8), then its resolution
// to a quarter, then the number of the game's lights that glow (16, 8, 4); while the time is well
// under the budget (below budget_up_share of it) it steps back up; never more than one step a
// second either way.
//
// Contract:
// - apply_gpu_budget_renderer_locked runs at each render, under the renderer lock, before the render sizes
//   its textures and writes its constants: it moves the level at most one step and writes the
//   level's quality into the render's steps (March.y), light resolution and glowing lights
//   (Frame.w, 0 all of them).
// - The time is the renderer's smoothed GPU time, which comes back four renders late: a second
//   between steps lets the last step show in it. While there is no time yet the level holds.
// - A device without timestamps (the heap could not be made, or the queue's frequency is not
//   known) has the budget off: the settings' own quality, and budget_text says why.
// - A budget of 0 starts again from the settings' quality the next time one is set.
// - budget_text (renderer lock) is the Details line of what the budget holds, empty while it is 0.
//
// Pitfall: the level is a count of steps down from the settings' quality; the settings may change
// under it (fewer steps, another resolution), so the ladder is worked out anew at each render and
// a level past its end holds at its end.
#pragma once

#include <cstdint>

#include "base/base_text.hpp"
#include "renderer/renderer_constants.hpp"

namespace renderer {

inline constexpr double budget_up_share = 0.7;            // below this share of the budget the light steps up
inline constexpr uint64_t budget_step_ms = 1000;          // the least time between two steps
inline constexpr uint32_t budget_least_steps = 8;         // the fewest steps it takes the march down to
inline constexpr uint32_t budget_lights[3] = {16, 8, 4};  // glowing lights, the last steps down

// One rung of the ladder.
struct BudgetQuality {
  int32_t steps = 32;    // march steps
  bool quarter = false;  // the light at a quarter of the image's size
  uint32_t lights = 0;   // the most picked lights that glow; 0 all
};

// The budget's state, part of the renderer's record (renderer lock).
struct GpuBudget {
  uint32_t level = 0;          // steps down from the settings' quality
  bool stepped = false;        // a step was taken since the budget was last off
  uint64_t last_step_ms = 0;   // tick count of that last step
  bool no_timestamps = false;  // the last render could not take its timestamps
  float budget_ms = 0;         // the budget at the last render (0 off)
  bool measured = false;       // the GPU time was known at the last render
  bool out_of_reach = false;   // at the ladder's end and still above the budget
  double time_ms = -1;         // the GPU time at the last render
  BudgetQuality quality;       // what the last render used
};

// The quality `level` steps below the settings' `steps` at their resolution (`quarter`), and the
// ladder's last level for them.
BudgetQuality budget_quality_at(uint32_t level, int32_t steps, bool quarter);
uint32_t budget_last_level(int32_t steps, bool quarter);

// At a render: `budget_ms` the setting, `now_ms` the tick count, `quarter` whether the settings'
// resolution is a quarter for this image; writes the quality into `constants` (March.y, Frame.w)
// and `*quarter_out`.
void apply_gpu_budget_renderer_locked(float budget_ms, uint64_t now_ms, bool quarter, Constants& constants,
                                      bool* quarter_out);

// The Details line: "Holding 1.0 ms: 24 steps, quarter resolution" and its other forms.
base::FixedText<200> budget_text();

}  // namespace renderer
