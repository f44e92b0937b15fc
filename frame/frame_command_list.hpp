// Command-list state: one record per game command list, what is bound and what was seen and
// captured in it, in the command list table under the command-list lock.
//
// Contract:
// - Every read and write of a CommandListState and of the table happens under
//   `FrameModule::lists_lock`, taken through core::lock_counted.
// - Binding, push, barrier and reset handlers create a record on first use; draw, dispatch and
//   execute handlers only look one up.
// - Functions with the suffix _locked expect the caller to hold the lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/host_api.hpp"

namespace frame {

struct float4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct PushedDescriptor {
  uint32_t stages = 0;         // the push's shader-stage mask
  uint32_t type = 0;           // the host's descriptor type
  uint64_t buffer = 0;         // constant buffers
  uint64_t offset = 0;
  uint64_t size = UINT64_MAX;
  uint64_t view = 0;           // shader-resource and unordered-access views
};

struct WatchedBarrier {
  uint64_t resource = 0;  // one of the five watched game resources
  uint32_t state = 0;     // its new state
};

struct CommandListState {
  host::buffer_range pushed_cbs[16];        // graphics root constant buffers b0..b15 (space 0)
  bool gbuffer_pending = false;             // the next draw captures the view constants
  float viewport[4] = {0, 0, 0, 0};         // viewport 0 as last bound: x, y, width, height
  int32_t cascade_pending = -1;             // shadow-map layer just bound (0..3); -1 none
  std::vector<WatchedBarrier> watched_barriers;  // barriers on watched resources, in order
  uint64_t graphics_pipeline = 0;           // last bound graphics pipeline
  uint32_t compute_shader = 0;              // hash of the last bound compute shader (while enabled)
  std::unordered_map<uint64_t, uint32_t> own_states;  // state after this list's last barrier (while enabled_at_reset)
  bool enabled_at_reset = false;            // Settings.Enabled at the last reset
  bool light_recorded = false;              // the light is going into this list
  uint64_t light_image = 0;                 // the image it went into
  bool post_draw_recorded = false;          // a post-processing draw since reset
  bool post_draw_in_batch = false;          // the same, cleared at execute
  bool view_captured = false;               // view_b0/view_b1 hold a capture not yet handed over
  float4 view_b0[64];                       // the game's b0 at the G-buffer pass
  float4 view_b1[49];                       // the game's b1 at the G-buffer pass
  float view_viewport[4] = {0, 0, 0, 0};    // viewport at that capture
  bool cascade_captured[4] = {false, false, false, false};  // cascade c captured, not handed over
  float4 cascade_rows[4][4];                // b1 rows 0..3 at the first draw into cascade c
  bool light_constants_pending = false;     // the light's constants are rewritten at execute
  uint64_t light_constants_slot = 0;        // where the renderer put them
  float4 light_constants[44];               // the light's Constants as built at recording
  uint64_t compute_layout = 0;              // layout of the last compute push
  std::unordered_map<uint32_t, PushedDescriptor> compute_pushes;             // by root parameter
  std::unordered_map<uint32_t, std::vector<uint32_t>> compute_push_constants;  // by root parameter
};

}  // namespace frame
