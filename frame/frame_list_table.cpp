#include "frame/frame_list_table.hpp"

#include "base/base_timing.hpp"
#include "frame/frame_module.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace frame {
namespace {

// The calling thread's last list: its record and the record's generation then, under the
// table's epoch (so an entry left from an older add-on object never matches and is never
// followed).
struct LastList {
  ListRecord* record = nullptr;  // the record found for the list
  uint64_t generation = 0;       // that record's generation when it was found
};
thread_local tracking::ThreadCache<uint64_t, LastList> t_last_list;

// The table's record for `key` (created when `create` and absent), locked, and remembered as the
// calling thread's last list. The caller holds the table lock.
LockedList look_up_locked_table(ListTable& t, uint64_t key, bool create, Touches touches) {
  ListRecord* r = nullptr;
  bool fresh = false;
  if (auto it = t.records.find(key); it != t.records.end()) {
    r = it->second;
  } else if (!create) {
    return {};
  } else if (!t.unused.empty()) {
    r = t.unused.back();
    t.unused.pop_back();
    fresh = true;
  } else {
    t.owned.push_back(std::make_unique<ListRecord>());
    r = t.owned.back().get();
    fresh = true;
  }
  // The table lock is held: the order is the table, then the list. The list's lock goes to the
  // LockedList returned.
  base::take_counted(r->lock);
  if (fresh) {
    reset_list_state(r->state);
    r->key = key;
    r->generation = tracking::new_cache_generation();
    t.records.emplace(key, r);
  }
  t_last_list.store(key, t.epoch, LastList{r, r->generation});
  // A record given to a list is new to every thread that remembers it: both stamps move.
  return LockedList(r, fresh ? Touches::anything : touches);
}

// A list that is not the thread's last (or whose record went to another list since).
[[gnu::noinline]] LockedList look_up_in_table(uint64_t key, bool create, Touches touches) {
  ListTable& t = frame_state().lists;
  auto table_lock = base::lock_counted(t.lock);
  return look_up_locked_table(t, key, create, touches);
}

inline LockedList find_or_create(const host::command_list* list, bool create, Touches touches) {
  const ListTable& t = frame_state().lists;
  const uint64_t key = list_key(list);
  if (const LastList* last = t_last_list.find(key, t.epoch)) {
    ListRecord* r = last->record;
    base::take_counted(r->lock);  // the LockedList lets it go
    // Still this list's record? A dropped list's record may belong to another list by now.
    if (r->key == key && r->generation == last->generation) return LockedList(r, touches);
    r->lock.unlock();
  }
  return look_up_in_table(key, create, touches);
}

}  // namespace

ListTable::ListTable() : epoch(tracking::new_cache_generation()) {}

LockedList find_list(const host::command_list* list, Touches touches) { return find_or_create(list, false, touches); }

LockedList list_state(const host::command_list* list, Touches touches) { return find_or_create(list, true, touches); }

void drop_list(const host::command_list* list) {
  ListTable& t = frame_state().lists;
  auto table_lock = base::lock_counted(t.lock);
  auto it = t.records.find(list_key(list));
  if (it == t.records.end()) return;
  ListRecord* r = it->second;
  t.records.erase(it);
  {
    // Waits for a reader that still holds the list (the submitting thread, the overlay); once
    // cleared, no cache that names the record takes it for this list again.
    auto lock = base::lock_counted(r->lock);
    r->key = 0;
    r->generation = 0;
    // A thread that remembers the record with its stamps looks at it again before it trusts it.
    move_stamps_list_locked(*r, Touches::anything);
  }
  t.unused.push_back(r);
}

size_t live_list_count() {
  ListTable& t = frame_state().lists;
  auto table_lock = base::lock_counted(t.lock);
  return t.records.size();
}

}  // namespace frame
