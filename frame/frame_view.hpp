// Camera, sun and cascades: the view reads at draws, the handover at execute into FrameData, and the
// view part of the light's constants.
//
// The game pushes its main view's constants (b0, b1) for its G-buffer pass and each cascade's
// world-to-clip rows (b1) for the first draw into that cascade. A draw reads them into its
// list's record; the list's execute hands them over into FrameData; BuildViewConstants turns a copy
// of FrameData into the view rows of renderer::Constants.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/frame_command_list.hpp"
#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"
#include "renderer/renderer_constants.hpp"

namespace frame {

// The view of an earlier frame, for the light's motion and history.
struct PreviousView {
  float4 rows[4];    // camera-relative world-to-clip rows (b1 rows 45..48)
  float4 camera;     // camera position (b1 row 36)
  uint64_t tag = 0;  // view_frame of the view read it holds; 0 = none yet
};

// The view handover's process-wide state. Flags are atomics read without a lock; the previous
// view and the shown depth are guarded by FrameModule::frame_data_lock.
struct ViewState {
  std::atomic<bool> accept_view{true};              // the next G-buffer view read handed over is the main view
  std::atomic<bool> shadows_drawn{false};           // cascade 0 handed over since the last post-processing list
  std::atomic<uint32_t> frames_without_shadows{0};  // post-processing executions in a row without shadows (<= 1000)
  PreviousView previous_view;                       // guarded by frame_data_lock
  float shown_depth_rect[4] = {0, 0, 0, 0};         // last DepthRect; guarded by frame_data_lock
  uint32_t shown_depth_size[2] = {0, 0};            // last depth size; guarded by frame_data_lock
};

// What one executed list hands over, taken from its record under the list's lock.
struct ListViewReads {
  bool view = false;                               // a view read was taken
  float4 view_b0[64];                              // its b0 rows
  float4 view_b1[49];                              // its b1 rows
  float view_viewport[4] = {0, 0, 0, 0};           // its viewport
  bool cascade[4] = {false, false, false, false};  // cascade c was taken
  float4 cascade_rows[4][4];                       // rows of cascade c
  bool post_draw = false;                          // the list held a post-processing draw
};

// ---- View reads and handover -------------------------------------------------------------
// Contract:
// - read_view_at_draw_list_locked runs in the draw handler with the list's lock held, for every draw of a
//   list that has a record. It reads upload memory through the host; the G-buffer view read takes
//   the lighting lock for the b12 range it leaves (after asking the host). Only the first draw
//   after a cascade bind counts; a failed read leaves the view read unset.
// - take_view_reads_list_locked moves the list's view reads out and clears its flags (the list's lock
//   held), so a second execute of the same list hands nothing over.
// - hand_over_view_reads takes the frame-data lock itself; the caller holds no lock. finish_handover
//   touches only atomics. Between the two the execute handler may rewrite the light's constants.

// The view reads of a draw (cascade, then main view), run by the draw handler under the list's
// lock for every draw of a list that has a record.
void read_view_at_draw_list_locked(host::command_list* list, CommandListState& state);
void take_view_reads_list_locked(CommandListState& state, ListViewReads& out);
// Cascades and the main view into FrameData, with the change counters.
void hand_over_view_reads(const ListViewReads& reads);
// shadows drawn, accept view and frames without shadows.
void finish_handover(const ListViewReads& reads);

// ---- The view constants ------------------------------------------------------------------
// Contract:
// - BuildViewConstants works on the caller's copy of FrameData; it takes the frame-data lock
//   itself (previous view, shown depth), so the caller holds no lock.
// - The caller has set InputSize x, y (the depth copy's size) and, on the execute-time run,
//   OutputSize. Only the run with OutputSize moves the previous view on.
// - False when the main view matrix cannot be inverted; the constants are then partly written.

bool BuildViewConstants(renderer::Constants& constants, const FrameData& data);
// Gauss-Jordan in double with partial pivoting; false when a pivot is below 1e-12.
bool Invert4x4(const float4 rows[4], float4 out[4]);

// The shown depth rectangle and size (for the details section), read under the frame-data lock.
void shown_depth(float rect[4], uint32_t size[2]);

}  // namespace frame
