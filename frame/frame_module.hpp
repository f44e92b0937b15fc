// The game-frame analysis's process-wide records and their locks.
//
// Locks, and who takes them:
// - the lists' locks (frame_list_table.hpp): the table lock (lists.lock: finding a list that is not
//   the thread's last, creating and dropping records) and one lock per list's record (the thread
//   that records the list, the submitting thread at execute, readers beside them). Both are taken
//   through base::lock_counted. A recording thread takes only its own list's lock.
// - leaf locks for what all lists share and seldom change: post.lock (the image and its streak),
//   lighting.lock (the game's ranges and the texts), bookkeeping.executed_lock (the executed
//   states), injection.lock (the status and the logged lines). Held for a few stores or loads:
//   nothing is taken under them and the host is not called under them. They guard what the
//   lists' own locks do not, and are taken through base::lock_counted like those, so their waits
//   count as command-list lock waits.
// - frame_data_lock: FrameData, the eased fog and the view records that say so
// - depth_copy.lock: the depth and cascade copies
// - indoor.lock: the indoor estimate's easing (a leaf, taken by the injection point with no other
//   lock held)
// - checks.lock: the last inputs checked and their outcome (a leaf, taken by the injection point
//   with no other lock held)
// Order: the table lock, then a list's lock, then a leaf lock (or the pipelines lock); the
// frame-data and depth-copy locks are never taken with another of these held, and the renderer is
// called with none of them held. The hot handlers read the verdicts without a lock (verdict
// tables) and the watched resources, the frame number and the settings as atomics. Every handler
// is a part of its event's row (core/core_events.cpp), called with no lock held: each takes its
// list's lock itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_data.hpp"
#include "frame/frame_depth_copy.hpp"
#include "frame/frame_hooks.hpp"
#include "frame/frame_indoor.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_post.hpp"
#include "frame/frame_view.hpp"
#include "platform/host_api.hpp"

namespace frame {

// Counters shown once a second (atomic; emptied when the per-second texts are written).
struct FrameCounters {
  std::atomic<uint32_t> lights_rendered{0};       // each rendered light
  std::atomic<uint32_t> second_post_draws{0};     // a second post-processing draw in one list
  std::atomic<uint32_t> waited_for_depth{0};      // no fresh depth copy at the injection
  std::atomic<uint32_t> older_depth{0};           // a depth copy 9..32 frames old used
  std::atomic<uint32_t> no_data{0};               // the view, cascade 0 or shadow map missing
  std::atomic<uint32_t> image_changes{0};         // the post-processing draw read another image
  std::atomic<uint32_t> camera_reads{0};          // accepted G-buffer view reads
  std::atomic<uint32_t> more_of_the_frame{0};     // further G-buffer view reads of a frame
  std::atomic<uint32_t> camera_changes{0};        // the view matrix changed
  std::atomic<uint32_t> cuts{0};                  // camera cuts
  std::atomic<uint32_t> sun_changes{0};           // the sun direction changed
  std::atomic<uint32_t> fog_sun_changes{0};       // the fog's sun direction changed
  std::atomic<uint32_t> cascade_changes[4] = {};  // a cascade's matrix changed
};

struct FrameModule {
  ListTable lists;  // the command list table; its records each under their list's lock
  std::atomic<uint64_t> frame_number{
      0};  // presents since load: the add-on's one frame counter (the light's part counts)

  // Watched game resources (atomic handles, 0 = none found yet).
  std::atomic<uint64_t> shadow_map{0};
  std::atomic<uint64_t> main_depth{0};
  std::atomic<uint64_t> point_light_atlas{0};
  std::atomic<uint64_t> point_light_cubes{0};
  std::atomic<uint64_t> terrain_shadows{0};

  std::mutex frame_data_lock;  // the frame-data lock
  FrameData frame_data;        // guarded by frame_data_lock
  FogValues eased_fog;         // guarded by frame_data_lock

  std::atomic<host::effect_runtime*> effect_runtime{nullptr};  // the runtime the add-on serves

  FrameCounters counters;        // per-second counters
  LightingState lighting;        // lighting pass, terrain shadows, globals (see its header for locks)
  PostState post;                // post-processing draw (see its header for locks)
  InjectionState injection;      // the injection point
  ViewState view;                // camera handover and previous view (see its header for locks)
  DepthCopyState depth_copy;     // depth and cascade copies, under depth_copy.lock
  BookkeepingState bookkeeping;  // executed states, per-second texts
  IndoorState indoor;            // the indoor estimate (eased under indoor.lock; see its header)
  DeveloperHooks hooks;          // the developer tools' requests and their lights dump (set by the root)
  ChecksState checks;            // the inputs' checks (under checks.lock, a leaf)
};

// The current add-on object's frame-analysis records (the pointer is defined and set by the add-on's root with the
// add-on object, before any handler can run; reaching the record costs one load).
extern FrameModule* g_frame;
inline FrameModule& frame_state() { return *g_frame; }

}  // namespace frame
