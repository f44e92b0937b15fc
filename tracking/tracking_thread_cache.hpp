// A per-thread cache of look-ups into a table that other threads share: a few entries, each naming
// its key and the generation of what it was read from. A reader asks its own thread's cache first,
// so a hit touches no memory that another thread writes; the owner of the table changes its
// generation whenever a cached answer may have become wrong, and every older entry then misses.
//
// Used by the descriptor tracker (the last heap found, the device's tracker), the bound tables
// (the list's record), the pipeline registry (stage hashes and the push look-up) and the command
// list table (the last list's record).
//
// Contract:
// - The owner keeps one `thread_local ThreadCache<...>` per table, in its own source file (an
//   internal thread-local is the cheapest kind to reach). A large cache goes in a heap block the
//   owner keeps (as the pipeline registry does), with only a pointer thread-local: the library's
//   thread-locals must stay small enough for the loader's static room (see docs/performance.md).
// - Generation 0 never hits: a fresh entry is never taken for an answer. Owners take their
//   generations from new_cache_generation(), which never hands out the same value twice in one
//   process, so an entry of a table that is gone (a device destroyed, an add-on object replaced)
//   can never match its successor, even at the same address.
// - A value is a copy, or a pointer into memory that lives at least as long as the generation it
//   was stored under.
// Pitfalls:
// - The generation is compared, never what the value points to: an owner that frees memory a
//   cached pointer may name must change its generation first (or validate the pointer itself).
// - Ways is a power of two; entries are direct-mapped by the key's hash, so two keys that share a
//   way push each other out (a miss, never a wrong answer).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/host_api.hpp"

namespace tracking {

// A generation no owner of this process has had yet (never 0).
uint64_t new_cache_generation();

inline uint64_t thread_cache_hash(uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

template <typename Key, typename Value, uint32_t Ways = 1>
class ThreadCache {
  static_assert(Ways != 0 && (Ways & (Ways - 1)) == 0, "Ways is a power of two");

 public:
  // The value stored for `key` under `generation`, or null.
  const Value* find(const Key& key, uint64_t generation) const {
    const Entry& e = entry_for(key);
    return e.generation == generation && e.key == key ? &e.value : nullptr;
  }
  void store(const Key& key, uint64_t generation, const Value& value) {
    Entry& e = entry_for(key);
    e.key = key;
    e.generation = generation;
    e.value = value;
  }

 private:
  struct Entry {
    Key key{};                // what was looked up
    uint64_t generation = 0;  // the owner's generation when it was stored; 0 never hits
    Value value{};            // the answer
  };
  const Entry& entry_for(const Key& key) const { return const_cast<ThreadCache*>(this)->entry_for(key); }
  Entry& entry_for(const Key& key) {
    if constexpr (Ways == 1) {
      (void)key;
      return entries_[0];
    } else {
      return entries_[thread_cache_hash(key) >> (64 - log2_ways)];
    }
  }
  static constexpr uint32_t log2_ways = [] {
    uint32_t n = 0;
    while ((1u << n) < Ways) ++n;
    return n;
  }();
  Entry entries_[Ways];  // direct-mapped by the key's hash
};

// A host object's record of ours, attached as its private data under `id`, through the calling
// thread's cache of its last object: a host call only when the thread turns to another object.
// The owner changes `generation` whenever it attaches or detaches such a record (before it frees
// one), so a cached record is never used once it is gone.
// Pitfall: the host keeps private data for the object's whole life, across add-on objects. After
// the add-on object is replaced (the host unloads and loads the add-on again), an object made
// before holds a record of the older add-on object, which may be freed by now, or its memory be
// a record of the current object's for another host object. `owned(record, object)` tells
// whether it is one of the current owner's live records (found among them, never read before)
// and attached to that very object; any other is taken for none.
template <typename T, typename Object, typename Owned>
T* private_record_of(ThreadCache<uintptr_t, T*>& cache, const std::atomic<uint64_t>& generation, Object* object,
                     const host::guid& id, Owned&& owned) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(object);
  const uint64_t now = generation.load(std::memory_order_acquire);
  if (T* const* hit = cache.find(key, now)) return *hit;
  T* record = object->template get_private<T>(id);
  if (record != nullptr && !owned(record, object)) record = nullptr;
  cache.store(key, now, record);
  return record;
}

}  // namespace tracking
