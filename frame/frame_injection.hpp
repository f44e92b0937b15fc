// The injection point: where the light goes into the game's image. A trigger (the
// post-processing draw, or with RenoDX the bind of its pipeline) reads the states it needs with
// its list's lock held, releases the lock, then hands the context to InjectLight, which checks the
// game's data, builds the light's constants, has the renderer record the light into the game's
// list and puts the game's compute and pipeline state back.
//
// Contract:
// - ReadInjectionStates_list_locked runs with the list's lock held, marks the list as holding the
//   light for that image, and only reads other state (the executed states under their lock, the
//   logged lines under injection.lock; the host is asked with neither held).
// - The context's containers keep their memory from one injection to the next when the caller
//   reuses it (thread_injection_context); every field is written.
// - InjectLight is called with no lock held. It takes, one at a time and never two at once, the
//   frame-data lock (a copy of FrameData), the depth-copy lock (the depth copy), lighting.lock (the
//   game's ranges), the indoor lock (the estimate), the list's lock again through find_list (the
//   constants kept for the execute) and injection.lock (the status); it calls the renderer with
//   none of them held. While a lights dump is armed, the developer hook (frame_hooks.hpp) is
//   handed the list, the FrameData copy and the lights range (copied under lighting.lock) after
//   the light and before the game's state goes back, with no lock held. Two lists may inject at
//   once on two threads: each works on its own context and list.
// - Every check that fails leaves the game's list untouched and says why in `light status`. When
//   the renderer refuses, nothing more happens: the game's state is not put back (nothing was
//   changed) and no constants are kept for the execute-time rewrite.
// - RestoreGameState binds again what the light's passes replaced: the graphics pipeline, the
//   tracked descriptor tables (compute first) and the compute pushes and push constants.
//
// Pitfalls:
// - The light status is one text for all lists: the last injection's outcome wins.
// - With RenoDX the image is the post-processing draw's of earlier frames (`post image`); the
//   draw that follows the bind then finds the light recorded for that image and leaves it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "base/base_not_running.hpp"
#include "base/base_text.hpp"
#include "frame/frame_checks.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"
#include "renderer/renderer_input_copy.hpp"
#include "renderer/renderer_passes.hpp"

namespace frame {

inline constexpr uint32_t assumed_state = 0xC0;       // shader resource: taken when nothing better is known
inline constexpr uint32_t states_log_most = 32;       // light-goes-into lines logged at most
inline constexpr uint64_t depth_copy_oldest = 32;     // frames a depth copy may be old and still be used
inline constexpr uint64_t depth_copy_fresh = 8;       // frames past which a used depth copy counts as older
inline constexpr uint64_t lights_range_oldest = 32;   // frames the game's light list may be old and still glow
inline constexpr uint32_t shadows_missing_after = 2;  // post-processing executions without shadows: not this scene
inline constexpr uint32_t renodx_streak_least = 8;    // post-processing draws in a row on one image before the bind

struct InjectionContext {
  uint64_t image = 0;                    // the HDR image the post-processing draw reads (t0)
  uint32_t image_state = assumed_state;  // its state at this point of the list
  // The watched resources as they were when their states were read, so that the light uses each
  // with its own state even when another list's pass changes which one is watched meanwhile.
  uint64_t shadow_map = 0;                 // the shadow map
  uint32_t shadow_state = assumed_state;   // its state
  uint64_t atlas = 0;                      // the point-light atlas
  uint32_t atlas_state = assumed_state;    // its state
  uint64_t cubes = 0;                      // the point-light cubes
  uint32_t cubes_state = assumed_state;    // their state
  uint64_t terrain = 0;                    // the terrain shadows
  uint32_t terrain_state = assumed_state;  // their state
  uint64_t pipeline = 0;                   // the list's graphics pipeline, bound again afterwards
  host::buffer_range globals;              // the game's b12 for the renderer's copy
  uint64_t compute_layout = 0;             // the list's compute layout
  std::vector<std::pair<uint32_t, PushedDescriptor>> compute_pushes;               // copy, by root parameter
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> compute_push_constants;  // copy, by root parameter
};

struct InjectionState {
  std::mutex lock;  // the injection lock (a leaf): guards the three below
  // The last outcome, for the details section.
  base::FixedText<200> light_status{base::not_running(base::NotRunning::not_run_yet)};
  uint32_t states_logged = 0;      // light-goes-into lines logged (at most 32)
  uint64_t last_logged_image = 0;  // the image of the last such line
  // Atomic:
  std::atomic<uint64_t> light_frame{0};     // frame number when the light was last rendered
  std::atomic<int32_t> renodx_present{-1};  // -1 not looked yet, 0 absent, 1 present
  std::atomic<uint32_t> inject_calls{0};    // times InjectLight was called
};

// The checks' record (frame_checks.hpp): the last inputs checked, by their hash, and the outcome.
struct ChecksState {
  std::mutex lock;           // the checks lock (a leaf): guards the fields below
  bool checked = false;      // inputs were checked since load
  uint64_t inputs_hash = 0;  // FNV-1a of the last inputs checked (and of the lights' rows read)
  CheckOutcome outcome;      // what they gave
};

// The calling thread's context for an injection (kept for the thread, so that it allocates
// nothing once warm).
InjectionContext& thread_injection_context();

// Step one of an injection on `list` (its record `state`) for `image`: marks the light as going
// into the list, finds the states of the image and of the watched resources (this list's
// barriers, else the last executed barrier, else assumed), logs the first lines, and copies what
// must be put back afterwards.
void ReadInjectionStates_list_locked(host::command_list* list, CommandListState& state, uint64_t image,
                                     InjectionContext* ctx);

// Step two, with no lock held: the checks, the light's constants, the renderer, the game's state
// put back, the constants kept for the execute-time rewrite.
void InjectLight(host::command_list* list, const InjectionContext& ctx);

// Binds again the game's state that the light's passes replaced (frame_injection_restore.cpp).
void RestoreGameState(host::command_list* list, const InjectionContext& ctx);

// ---- The inputs' checks and a capture's rows (frame_injection_inputs.cpp) -----------------
// Contract: both run inside InjectLight with no lock held; the checks take the checks lock for
// the comparison and the record, with the host not called under it.

// The game's lighting constants (b13) mapped for reading while the record lives, when they lie in
// memory the processor reads (upload memory); rows null otherwise.
class MappedLighting {
 public:
  MappedLighting(host::device* device, const host::buffer_range& lighting);
  ~MappedLighting();
  MappedLighting(const MappedLighting&) = delete;
  MappedLighting& operator=(const MappedLighting&) = delete;
  const float4* rows() const { return rows_; }
  size_t row_count() const { return row_count_; }

 private:
  host::device* device_ = nullptr;
  host::resource buffer_;
  const float4* rows_ = nullptr;  // the mapped rows; null when not mapped
  size_t row_count_ = 0;
};

// The checks of frame_checks.hpp on this injection's inputs, made again only when they differ
// from the last checked; false with the failed check's text in the light status. `rows` the
// game's lighting constants when the light reads the point-light shadows.
bool inputs_pass_checks(host::device* device, const FrameData& data, const renderer::LightInputs& in,
                        const MappedLighting& rows);

// While a capture waits for a render's inputs: the game's rows, the frame's facts and the cube
// layers the game's lights use, for the renderer's copy.
void keep_rows_for_capture(const FrameData& data, const InjectionContext& ctx, const MappedLighting& rows,
                           uint64_t frame, uint64_t time_ms, uint32_t game_depth_format, renderer::KeptGameRows* out);

// ---- RenoDX (frame_renodx.cpp) ------------------------------------------------------------
// With RenoDX the game's post-processing draw is wrapped, so the light goes in one step earlier:
// at the bind of the post-processing draw's pipeline.

// Whether the light goes in at this bind of a graphics pipeline whose pixel shader is `ps`, on
// the list whose record is `state` (its lock held; takes post.lock); the image is in `image`.
bool injects_at_pipeline_bind_list_locked(const CommandListState& state, uint32_t ps, uint64_t* image);
// A module whose file name begins with "renodx" (any case) is loaded. Looked for once.
bool RenoDXPresent();

}  // namespace frame
