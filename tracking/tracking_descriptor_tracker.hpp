// The descriptor tracker itself: per device, a fixed open-addressing table of descriptor heaps,
// each with its array of descriptor copies. Used by the tracking code, its tests and benchmarks;
// other modules only hold DescriptorTracker pointers and call the queries.
//
// Contract (memory orders the lock-free readers rely on):
// - A new slot's array pointer and capacity are stored before its key (release; readers
//   load the key with acquire).
// - A grown array is completely filled before its pointer is stored, and the pointer before
//   the new capacity; readers load the capacity first, then the pointer (both acquire), so an
//   index below the capacity they saw is always inside the array they read.
// - Arrays are never freed while the tracker lives (readers may still be inside an old one).
// Pitfalls:
// - A write racing with the growth of the same heap may land in the old array only; arrays
//   cover the whole heap from the first write, so growth happens only for heaps whose size the
//   device cannot tell (or writes beyond a heap's end).
// - Entries are written and read without a lock; a read during a write of the same descriptor
//   may see a mixture of old and new fields (the game's own rules forbid relying on that).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/base_relaxed.hpp"
#include "platform/host_api.hpp"

namespace tracking {

// One descriptor as the game last wrote it (32 bytes). Relaxed atomics: plain loads and stores
// on the machine, but never a data race in the language.
struct TrackedDescriptor {
  base::Relaxed<uint32_t> type{0};               // descriptor type of the last write; 0 when never written
  base::Relaxed<uint64_t> sampler_or_buffer{0};  // sampler (types 0, 1) or buffer resource (types 6, 7)
  base::Relaxed<uint64_t> view_or_offset{0};     // view (types 1 to 5, 10) or buffer range offset (6, 7)
  base::Relaxed<uint64_t> size{UINT64_MAX};      // buffer range size (6, 7); all ones: whole buffer or never written
};
static_assert(sizeof(TrackedDescriptor) == 32);

struct HeapEntry {
  std::atomic<TrackedDescriptor*> array{nullptr};  // the heap's copies; replaced by a larger one, never freed early
  std::atomic<uint32_t> capacity{0};               // descriptors in `array`; stored after the pointer
};

inline constexpr uint32_t heap_slots = 512;  // slots of the open-addressing table
inline constexpr uint32_t max_heaps = 384;   // heaps a tracker takes at most

// The slot a heap handle probes first: (handle >> 6) * 0x9E3779B97F4A7C15, top 9 bits.
inline uint32_t heap_slot(uint64_t heap) { return static_cast<uint32_t>(((heap >> 6) * 0x9E3779B97F4A7C15ull) >> 55); }

class DescriptorTracker {
 public:
  DescriptorTracker(host::device* owner, uint64_t gen) : device(owner), generation(gen) {}
  DescriptorTracker(const DescriptorTracker&) = delete;
  DescriptorTracker& operator=(const DescriptorTracker&) = delete;

  host::device* const device;                   // the device whose heaps these are (asked for heap sizes)
  const uint64_t generation;                    // unique in the process; the per-thread caches compare it
  std::atomic<uint64_t> keys[heap_slots] = {};  // heap handles; 0 marks a free slot; stored after the entry
  HeapEntry entries[heap_slots];                // for the heap in the same slot
  std::mutex writers_lock;                      // serialises inserting heaps and growing arrays
  uint32_t heaps_used = 0;                      // slots taken, at most max_heaps; guarded by writers_lock
  std::vector<std::unique_ptr<TrackedDescriptor[]>> owned_arrays;  // every array ever made; guarded by writers_lock
};

// A generation no tracker of this process has had (one of new_cache_generation's).
uint64_t new_tracker_generation();

// ---- Heap look-up and making room ------------------------------------------------------------
// find_heap: no lock, no allocation; consults and fills the calling thread's one-entry cache.
// heap_for_write: an entry whose capacity is at least `needed`, creating or growing its array
// under the writers lock; null for a null heap, the 385th heap or a failed allocation.

HeapEntry* find_heap(DescriptorTracker* tracker, host::descriptor_heap heap);
HeapEntry* heap_for_write(DescriptorTracker* tracker, host::descriptor_heap heap, uint64_t needed);

}  // namespace tracking
