// The injection point: where the light goes into the game's image. The trigger (the
// post-processing draw) reads the states it needs with its list's lock held, releases the lock,
// then hands the context to InjectLight.
//
// Contract:
// - ReadInjectionStates_locked runs with the list's lock held, marks the list as holding the
//   light for that image, and only reads other state (the executed states under their lock, the
//   logged lines under injection.lock; the host is asked with neither held).
// - The context's containers keep their memory from one injection to the next when the caller
//   reuses it; every field is written.
// - InjectLight is called with no lock held. For now it records that it was reached (the count
//   and the last context, under injection.lock) and changes nothing in the game's list; the
//   checks, the rendering and putting the game's state back come with the renderer. What it then
//   leaves in the list's record is written through FindList (the list's lock again), what it
//   reads of the game's ranges under lighting.lock, one lock at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/core_text.hpp"
#include "frame/frame_command_list.hpp"
#include "platform/host_api.hpp"

namespace frame {

inline constexpr uint32_t assumed_state = 0xC0;  // shader resource: taken when nothing better is known
inline constexpr uint32_t states_log_most = 32;  // light-goes-into lines logged at most

struct InjectionContext {
  uint64_t image = 0;                      // the HDR image the post-processing draw reads (t0)
  uint32_t image_state = assumed_state;    // its state at this point of the list
  uint32_t shadow_state = assumed_state;   // state of the shadow map
  uint32_t atlas_state = assumed_state;    // state of the point-light atlas
  uint32_t cubes_state = assumed_state;    // state of the point-light cubes
  uint32_t terrain_state = assumed_state;  // state of the terrain shadows
  uint64_t pipeline = 0;                   // the list's graphics pipeline, bound again afterwards
  host::buffer_range globals;              // the game's b12 for the renderer's copy
  uint64_t compute_layout = 0;             // the list's compute layout
  std::vector<std::pair<uint32_t, PushedDescriptor>> compute_pushes;               // copy, by root parameter
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> compute_push_constants;  // copy, by root parameter
};

struct InjectionState {
  std::mutex lock;                                    // the injection lock (a leaf): guards the four below
  core::FixedText<200> light_status{"Not run yet."};  // the last outcome, for the details section
  uint32_t states_logged = 0;                         // light-goes-into lines logged (at most 32)
  uint64_t last_logged_image = 0;                     // the image of the last such line
  InjectionContext last_context;                      // the context InjectLight was last given
  // Atomic:
  std::atomic<uint64_t> light_frame{0};     // frame number when the light was last rendered
  std::atomic<int32_t> renodx_present{-1};  // -1 not looked yet, 0 absent, 1 present
  std::atomic<uint32_t> inject_calls{0};    // times InjectLight was reached
};

// Step one of an injection on `list` (its record `state`) for `image`: marks the light as going
// into the list, finds the states of the image and of the watched resources (this list's
// barriers, else the last executed barrier, else assumed), logs the first lines, and copies what
// must be put back afterwards.
void ReadInjectionStates_locked(host::command_list* list, CommandListState& state, uint64_t image,
                                InjectionContext* ctx);

// Step two, with no lock held.
void InjectLight(host::command_list* list, const InjectionContext& ctx);

}  // namespace frame
