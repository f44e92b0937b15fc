// The common table binding, answered in place: one table into the calling thread's last list,
// for stages it has bound before under the same layout, at a parameter it has room for. Inline,
// so that the table binding's event row stores it before any call (core/core_answers.hpp,
// docs/performance.md).
//
// Contract: bind_in_place stores the table and answers true exactly when on_bind_descriptor_tables
// would do nothing else; otherwise it changes nothing and answers false (the handler binds).
// The thread's cache of its last list's record is written by tracking_bound_tables.cpp only.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/host_api.hpp"
#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_module.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace tracking {

// The calling thread's last list and its record (or none), under the records' generation.
inline constinit thread_local ThreadCache<uintptr_t, BoundTables*> t_last_list;

inline bool bind_in_place(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                          uint32_t count, const host::descriptor_table* bound) {
  if (count != 1 || bound == nullptr) return false;
  const uint64_t generation = tracking_state().bound_tables.generation.load(std::memory_order_acquire);
  BoundTables* const* hit = t_last_list.find(reinterpret_cast<uintptr_t>(list), generation);
  if (hit == nullptr || *hit == nullptr) return false;
  for (BoundEntry& e : (*hit)->entries) {
    if (e.stages != stages) continue;
    // The parameter's place, told apart from the end by address: no size to work out.
    host::descriptor_table* const place = e.tables.data() + first;
    if (e.layout != layout || place >= e.tables.data() + e.tables.size()) return false;
    *place = bound[0];
    return true;
  }
  return false;
}

}  // namespace tracking
