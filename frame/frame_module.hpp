// The game-frame analysis's process-wide records and their locks.
//
// Locks (never two of these at once; the renderer is called with none held):
// - lists_lock: the command-list lock (table, records, and what the Parts keep under it)
// - frame_data_lock: FrameData, the eased fog, the previous view
// - depth_copy_lock: the depth and cascade copies
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "frame/frame_command_list.hpp"
#include "frame/frame_data.hpp"

namespace frame {

struct FrameModule {
  std::mutex lists_lock;                                            // the command-list lock
  std::unordered_map<uint64_t, CommandListState> lists;             // the command list table; guarded by lists_lock
  std::atomic<uint64_t> frame_number{0};                            // presents counted by the light module

  // Watched game resources (atomic, 0 = none found yet).
  std::atomic<uint64_t> shadow_map{0};
  std::atomic<uint64_t> main_depth{0};
  std::atomic<uint64_t> point_light_atlas{0};
  std::atomic<uint64_t> point_light_cubes{0};
  std::atomic<uint64_t> terrain_shadows{0};

  std::mutex frame_data_lock;   // the frame-data lock
  FrameData frame_data;         // guarded by frame_data_lock
  FogValues eased_fog;          // guarded by frame_data_lock

  std::atomic<host::effect_runtime*> effect_runtime{nullptr};  // the runtime the add-on serves
};

}  // namespace frame
