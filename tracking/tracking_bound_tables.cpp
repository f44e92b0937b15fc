#include "tracking/tracking_bound_tables.hpp"

#include <algorithm>

#include "base/base_host.hpp"
#include "tracking/tracking_bind_in_place.hpp"
#include "tracking/tracking_module.hpp"

namespace tracking {
namespace {

// Whether `tables`, found in the list's private data, is this add-on object's record of that list
// (and not an earlier object's, nor memory of one that now holds a record of another list).
bool owned_record(const BoundTables* tables, const host::command_list* list) {
  BoundTablesState& s = tracking_state().bound_tables;
  std::lock_guard<std::mutex> guard(s.live_lock);
  return std::find(s.live.begin(), s.live.end(), tables) != s.live.end() && tables->list == list;
}

// The list's record. Internal, so that the handlers inline it (the exported bound_tables_of may
// be interposed in a shared library and is then never inlined).
inline BoundTables* record_of(host::command_list* list) {
  if (list == nullptr) return nullptr;
  return private_record_of(t_last_list, tracking_state().bound_tables.generation, list, bound_tables_id, owned_record);
}

// After a record was attached or detached: no thread's cache answers with the old one again.
void records_changed() {
  tracking_state().bound_tables.generation.store(new_cache_generation(), std::memory_order_release);
}

// Room the lists of a record are made with: a heap block this large is never shared with another
// list's (the lines at its ends aside), so bindings on lists recorded by different threads do not
// write the same cache line.
constexpr size_t entries_room = 4;          // stage masks (0xDF and 0x20 normally)
constexpr size_t tables_room = 16;          // tables by parameter index (a root signature has at most 64)
constexpr size_t max_root_parameters = 64;  // a root signature's parameters at most (64 DWORDs, one each)

}  // namespace

// ---- Handlers ----------------------------------------------------------------------------------
// Contract: no lock on the per-list record (one recording thread per list); only creating and
// freeing a record touch the process-wide list of records, under its lock. Lists without a
// record (created before the add-on registered) are skipped. Warm bindings allocate nothing:
// a reset keeps the entries' table lists as spares for the next bindings.

void on_init_command_list(host::command_list* list) {
  if (list == nullptr || record_of(list) != nullptr) return;
  auto* tables = new BoundTables;
  tables->list = list;
  BoundTablesState& s = tracking_state().bound_tables;
  {
    std::lock_guard<std::mutex> guard(s.live_lock);
    s.live.push_back(tables);
  }
  list->set_private_data(bound_tables_id, reinterpret_cast<uintptr_t>(tables));
  records_changed();
}

void on_destroy_command_list(host::command_list* list) {
  BoundTables* tables = record_of(list);
  if (tables == nullptr) return;
  list->set_private_data(bound_tables_id, 0);
  records_changed();  // before the record is freed
  BoundTablesState& s = tracking_state().bound_tables;
  bool ours = false;
  {
    std::lock_guard<std::mutex> guard(s.live_lock);
    auto it = std::find(s.live.begin(), s.live.end(), tables);
    if (it != s.live.end()) {
      s.live.erase(it);
      ours = true;
    }
  }
  if (ours) delete tables;
}

void on_reset_command_list(host::command_list* list) {
  BoundTables* tables = record_of(list);
  if (tables == nullptr) return;
  for (BoundEntry& e : tables->entries) {
    e.tables.clear();
    tables->spare.push_back(std::move(e.tables));
  }
  tables->entries.clear();
}

namespace {

// Every binding but the common one. Out of line: that case keeps no registers.
[[gnu::noinline]] void bind_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                   uint32_t first, uint32_t count, const host::descriptor_table* bound) {
  BoundTables* tables = record_of(list);
  if (tables == nullptr) return;
  BoundEntry* entry = nullptr;
  for (BoundEntry& e : tables->entries)
    if (e.stages == stages) {
      entry = &e;
      break;
    }
  if (entry == nullptr) {
    BoundEntry fresh;
    fresh.stages = stages;
    if (!tables->spare.empty()) {
      fresh.tables = std::move(tables->spare.back());
      tables->spare.pop_back();
    }
    if (fresh.tables.capacity() < tables_room) fresh.tables.reserve(tables_room);
    if (tables->entries.capacity() < entries_room) tables->entries.reserve(entries_room);
    tables->entries.push_back(std::move(fresh));
    entry = &tables->entries.back();
  }
  if (entry->layout != layout) {
    entry->tables.clear();  // bindings made with another layout no longer apply
    entry->layout = layout;
  }
  if (bound == nullptr || count == 0) return;
  const size_t end = size_t{first} + count;
  if (end > max_root_parameters) return;  // past any root signature's last parameter: nothing to bind there
  if (entry->tables.size() < end) entry->tables.resize(end);
  std::copy(bound, bound + count, entry->tables.begin() + first);
}

}  // namespace

void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* bound) {
  if (bind_in_place(list, stages, layout, first, count, bound)) return;
  bind_tables(list, stages, layout, first, count, bound);
}

BoundTablesState::~BoundTablesState() {
  for (BoundTables* t : live) delete t;
}

BoundTables* bound_tables_of(host::command_list* list) { return record_of(list); }

}  // namespace tracking
