// The descriptor tables each command list has bound, by shader-stage mask, with the layout they
// were bound with.
//
// Contract: no lock. A list is recorded by one thread at a time and its readers run in handlers
// of that same list. Entries keep their insertion order (the readers' iteration order).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/host_api.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace tracking {

struct BoundEntry {
  uint32_t stages = 0;                         // the stage mask exactly as bound
  host::pipeline_layout layout;                // the layout of the last binding
  std::vector<host::descriptor_table> tables;  // by parameter index; 0 where nothing was bound
};

// On cache lines of its own, and its lists are made with room to spare (see the handlers), so
// that two threads binding tables on two lists never write one cache line.
struct alignas(64) BoundTables {
  const host::command_list* list = nullptr;  // the list it is attached to (set once, before it is attached)
  std::vector<BoundEntry> entries;           // at most a few (0xDF and 0x20 normally)
  // Table lists of entries dropped at the last resets, reused by new entries so that the
  // bindings of a warm list allocate nothing. Never read by the readers.
  std::vector<std::vector<host::descriptor_table>> spare;

  const BoundEntry* find(uint32_t stages) const {
    for (const auto& e : entries)
      if (e.stages == stages) return &e;
    return nullptr;
  }
};

// Owns every record made by init_command_list and not yet destroyed, so that those of lists the
// host never destroys are freed with the add-on object. A list's private data is taken for its
// record only when the record is found in `live` and names the list (see private_record_of).
struct BoundTablesState {
  BoundTablesState() = default;
  BoundTablesState(const BoundTablesState&) = delete;
  BoundTablesState& operator=(const BoundTablesState&) = delete;
  ~BoundTablesState();

  std::mutex live_lock;            // guards `live`
  std::vector<BoundTables*> live;  // guarded by live_lock
  // Changes whenever a record is attached to or detached from a list: the per-thread caches of
  // "this list's record" compare it, so they never answer with a record that is gone.
  std::atomic<uint64_t> generation{new_cache_generation()};
};

inline constexpr host::guid bound_tables_id = {
    0xC9ABDDF0, 0xF9C2, 0x4A7B, {0xAF, 0x49, 0x89, 0xD8, 0xD4, 0x70, 0xE2, 0x07}};

// The handlers, parts of the add-on's event rows (core/core_events.cpp) under "bound tables": a
// record made at init, dropped at destroy, emptied at reset, and the tables of each binding.
void on_init_command_list(host::command_list* list);
void on_destroy_command_list(host::command_list* list);
void on_reset_command_list(host::command_list* list);
void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* bound);
// The list's record: from the calling thread's cache of its last list, else through the list's
// private data; null for lists created before the add-on was attached.
BoundTables* bound_tables_of(host::command_list* list);

}  // namespace tracking
