#include "tracking/tracking_descriptors.hpp"

#include <algorithm>
#include <new>

#include "base/base_host.hpp"
#include "platform/d3d12_native.hpp"
#include "tracking/tracking_descriptor_tracker.hpp"
#include "tracking/tracking_module.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace tracking {
namespace {

// The calling thread's last successful heap look-up: the heap handle and its entry, under the
// tracker's generation. A tracker destroyed and replaced by a new one at the same address has
// another generation, so the entry is never returned for it.
thread_local ThreadCache<uint64_t, HeapEntry*> t_heap_cache;

const TrackedDescriptor fresh_descriptor{};  // what a never-written descriptor holds (a constant)

// The calling thread's last device and its tracker (or none), under the trackers' generation.
thread_local ThreadCache<uintptr_t, DescriptorTracker*> t_device_cache;

// Whether `tracker`, found in the device's private data, is this add-on object's tracker of that
// device (and not an earlier object's, nor memory of one that now holds another device's).
bool owned_tracker(const DescriptorTracker* tracker, const host::device* device) {
  DescriptorTrackingState& s = tracking_state().descriptors;
  std::lock_guard<std::mutex> guard(s.live_lock);
  return std::find(s.live.begin(), s.live.end(), tracker) != s.live.end() && tracker->device == device;
}

// The device's tracker: from the thread's cache, else through the device's private data (a host
// call every descriptor update would otherwise make). Internal, so that the handlers inline it
// (the exported tracker_of may be interposed in a shared library and is then never inlined).
inline DescriptorTracker* tracker_for(host::device* device) {
  if (device == nullptr) return nullptr;
  return private_record_of(t_device_cache, tracking_state().descriptors.trackers_generation, device,
                           descriptor_tracker_id, owned_tracker);
}

// After a tracker was attached or detached: no thread's cache answers with the old one again.
void trackers_changed() {
  tracking_state().descriptors.trackers_generation.store(new_cache_generation(), std::memory_order_release);
}

// ---- Finding a heap and making room ------------------------------------------------------------
// Contract: lookup takes no lock and allocates nothing. room_for returns an entry whose capacity
// is at least `needed`, or null (null heap, no slot left, more than a heap of known size holds,
// allocation failed); only its slow path takes the writers lock.

inline HeapEntry* lookup(DescriptorTracker* tracker, host::descriptor_heap heap) {
  // The cache never holds a null heap, so a hit needs no test of it.
  if (HeapEntry* const* hit = t_heap_cache.find(heap.handle, tracker->generation)) return *hit;
  if (heap.handle == 0) return nullptr;
  uint32_t slot = heap_slot(heap.handle);
  for (uint32_t probes = 0; probes < heap_slots; ++probes, slot = (slot + 1) & (heap_slots - 1)) {
    const uint64_t key = tracker->keys[slot].load(std::memory_order_acquire);
    if (key == 0) return nullptr;
    if (key != heap.handle) continue;
    HeapEntry* entry = &tracker->entries[slot];
    if (entry->array.load(std::memory_order_acquire) == nullptr) return nullptr;
    t_heap_cache.store(heap.handle, tracker->generation, entry);
    return entry;
  }
  return nullptr;
}

// The slow path of room_for: insert the heap or grow its array, under the writers lock.
[[gnu::noinline]] HeapEntry* make_room(DescriptorTracker* tracker, host::descriptor_heap heap, uint64_t needed) {
  if (heap.handle == 0 || needed > UINT32_MAX) return nullptr;

  std::lock_guard<std::mutex> guard(tracker->writers_lock);
  HeapEntry* entry = lookup(tracker, heap);  // another writer may have made room meanwhile
  if (entry != nullptr && entry->capacity.load(std::memory_order_acquire) >= needed) return entry;
  if (entry == nullptr && tracker->heaps_used >= max_heaps) return nullptr;  // nothing allocated for it

  // A heap's array covers the whole heap from its first write. A write past the end of a heap
  // whose size is known has no descriptors to land on: it is not kept (growing the array to it
  // would take as much memory as the offset says, up to 128 GiB).
  const uint32_t heap_size = d3d12_native::descriptor_heap_size(tracker->device, heap);
  if (heap_size != 0 && needed > heap_size) return nullptr;
  const uint32_t capacity = std::max(static_cast<uint32_t>(needed), heap_size);
  std::unique_ptr<TrackedDescriptor[]> fresh(new (std::nothrow) TrackedDescriptor[capacity]);
  if (fresh == nullptr) return nullptr;
  TrackedDescriptor* array = fresh.get();
  tracker->owned_arrays.push_back(std::move(fresh));  // owned before any reader can see it

  if (entry != nullptr) {
    const uint32_t old_capacity = entry->capacity.load(std::memory_order_relaxed);
    const TrackedDescriptor* old_array = entry->array.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < old_capacity; ++i) array[i] = old_array[i];
    entry->array.store(array, std::memory_order_release);
    entry->capacity.store(capacity, std::memory_order_release);
    return entry;
  }

  uint32_t slot = heap_slot(heap.handle);
  while (tracker->keys[slot].load(std::memory_order_relaxed) != 0) slot = (slot + 1) & (heap_slots - 1);
  entry = &tracker->entries[slot];
  entry->array.store(array, std::memory_order_release);
  entry->capacity.store(capacity, std::memory_order_release);
  tracker->keys[slot].store(heap.handle, std::memory_order_release);
  ++tracker->heaps_used;
  return entry;
}

inline HeapEntry* room_for(DescriptorTracker* tracker, host::descriptor_heap heap, uint64_t needed) {
  HeapEntry* entry = lookup(tracker, heap);
  if (entry != nullptr && entry->capacity.load(std::memory_order_acquire) >= needed) return entry;
  return make_room(tracker, heap, needed);
}

// ---- Writing one update or copy ----------------------------------------------------------------
// Contract: `arr` holds at least offset + count entries. Each write sets `type` first, then only
// the fields its type uses.

// Stores `v` unless the field holds it already. A game that writes a descriptor again with the
// value it has (every frame, or from several threads at once) then only reads its line, which
// stays shared in every core's cache instead of passing from core to core at each write.
template <typename T, typename V>
inline void keep(base::Relaxed<T>& field, V v) {
  const T value = static_cast<T>(v);
  if (field.get() != value) field = value;
}

// The kinds that carry one view: shader-resource and unordered-access views of textures and
// buffers (2 to 5), and acceleration structures (10).
inline bool is_view_kind(uint32_t type) {
  return type - static_cast<uint32_t>(host::descriptor_type::shader_resource_view) <= 3u ||
         type == static_cast<uint32_t>(host::descriptor_type::acceleration_structure);
}

inline void write_views(TrackedDescriptor* d, uint32_t type, const host::resource_view* v, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    keep(d[j].type, type);
    keep(d[j].view_or_offset, v[j].handle);
  }
}

void write_update(TrackedDescriptor* arr, uint32_t offset, const host::descriptor_table_update& u) {
  using D = host::descriptor_type;
  const auto type = static_cast<uint32_t>(u.type);
  const uint32_t n = u.count;  // a local: the stores below may not be assumed apart from `u`
  TrackedDescriptor* d = arr + offset;
  if (is_view_kind(type)) return write_views(d, type, static_cast<const host::resource_view*>(u.descriptors), n);
  switch (u.type) {
    case D::sampler: {
      const auto* s = static_cast<const host::sampler*>(u.descriptors);
      for (uint32_t j = 0; j < n; ++j) {
        keep(d[j].type, type);
        keep(d[j].sampler_or_buffer, s[j].handle);
      }
      break;
    }
    case D::sampler_with_resource_view: {
      const auto* s = static_cast<const host::sampler_with_resource_view*>(u.descriptors);
      for (uint32_t j = 0; j < n; ++j) {
        keep(d[j].type, type);
        keep(d[j].sampler_or_buffer, s[j].sampler_handle.handle);
        keep(d[j].view_or_offset, s[j].view.handle);
      }
      break;
    }
    case D::constant_buffer:
    case D::shader_storage_buffer: {
      const auto* b = static_cast<const host::buffer_range*>(u.descriptors);
      for (uint32_t j = 0; j < n; ++j) {
        keep(d[j].type, type);
        keep(d[j].sampler_or_buffer, b[j].buffer.handle);
        keep(d[j].view_or_offset, b[j].offset);
        keep(d[j].size, b[j].size);
      }
      break;
    }
    default:  // types 8 and 9 (and any other): the type alone
      for (uint32_t j = 0; j < n; ++j) keep(d[j].type, type);
      break;
  }
}

// Copies `count` entries; the two ranges may overlap (a copy within one heap).
void copy_block(TrackedDescriptor* dst, const TrackedDescriptor* src, uint32_t count) {
  if (dst == src || count == 0) return;
  if (dst < src || dst >= src + count) {
    for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
  } else {
    for (uint32_t i = count; i-- > 0;) dst[i] = src[i];
  }
}

}  // namespace

// ---- Handlers ----------------------------------------------------------------------------------
// Contract: every handler finds the tracker through the device's private data and does nothing
// for devices without one. Update and copy take no lock unless a heap must be inserted or grown,
// and never ask the host to skip the call.

void on_init_device(host::device* device) {
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return;
  if (tracker_for(device) != nullptr) return;  // one tracker per device
  auto* tracker = new DescriptorTracker(device, new_tracker_generation());
  DescriptorTrackingState& s = tracking_state().descriptors;
  {
    std::lock_guard<std::mutex> guard(s.live_lock);
    s.live.push_back(tracker);
  }
  device->set_private_data(descriptor_tracker_id, reinterpret_cast<uintptr_t>(tracker));
  trackers_changed();
}

void on_destroy_device(host::device* device) {
  DescriptorTracker* tracker = tracker_for(device);
  if (tracker == nullptr) return;
  device->set_private_data(descriptor_tracker_id, 0);
  trackers_changed();  // before the tracker is freed
  DescriptorTrackingState& s = tracking_state().descriptors;
  bool ours = false;
  {
    std::lock_guard<std::mutex> guard(s.live_lock);
    auto it = std::find(s.live.begin(), s.live.end(), tracker);
    if (it != s.live.end()) {
      s.live.erase(it);
      ours = true;
    }
  }
  if (ours) delete tracker;  // frees every owned array with it
}

// The calling thread's last descriptor update: the device with its tracker (or none), under the
// trackers' generation, and the heap it wrote with that heap's entry in the tracker. The entry
// lives as long as the tracker, and the tracker as long as the generation reads the same, so a
// hit needs neither the device's private data nor the heap's probe.
constexpr uint64_t no_heap = UINT64_MAX;  // a handle no heap has: the memory names none
struct LastUpdate {
  uintptr_t device = 0;                  // the device updated
  uint64_t generation = 0;               // the trackers' generation then; 0 never matches
  DescriptorTracker* tracker = nullptr;  // the device's tracker (null: none, another API)
  uint64_t heap = no_heap;               // the heap written last, no_heap for none
  HeapEntry* entry = nullptr;            // its entry in `tracker`; never null while `heap` names one
};
thread_local LastUpdate t_last_update;

// The heap's entry with room for `needed` descriptors in the thread's last update's tracker, made
// or grown when it must be, and remembered as the thread's last heap; null when it cannot be had
// (see room_for). Out of line: a thread's updates go to the heap it wrote last nearly always.
[[gnu::noinline]] HeapEntry* remember_room(host::descriptor_heap heap, uint64_t needed) {
  LastUpdate& memory = t_last_update;
  HeapEntry* entry = room_for(memory.tracker, heap, needed);
  if (entry != nullptr) {
    memory.heap = heap.handle;
    memory.entry = entry;
  }
  return entry;
}

// One update into the tracker of the thread's last update (not null), which is `device`'s: the
// host's heap and offset for its table, room for its descriptors, then the write. The heap the
// thread wrote last is found again without a probe. (The thread's memory is read in place, not
// through a reference: the usual path then needs no address of it.)
inline void record_update(host::device* device, const host::descriptor_table_update& u) {
  if (u.descriptors == nullptr && u.count != 0) return;  // the pointer first: it is nearly never null
  host::descriptor_heap heap;
  uint32_t offset = 0;
  device->get_descriptor_heap_offset(u.table, u.binding, u.array_offset, &heap, &offset);
  const uint64_t needed = uint64_t{offset} + u.count;
  // The memory names a heap only with its entry (no_heap, no entry, before the first).
  HeapEntry* entry = t_last_update.entry;
  if (t_last_update.heap != heap.handle || entry->capacity.load(std::memory_order_acquire) < needed) {
    entry = remember_room(heap, needed);
    if (entry == nullptr) return;
  }
  TrackedDescriptor* array = entry->array.load(std::memory_order_acquire);
  const auto type = static_cast<uint32_t>(u.type);
  if (is_view_kind(type))
    write_views(array + offset, type, static_cast<const host::resource_view*>(u.descriptors), u.count);
  else
    write_update(array, offset, u);
}

// Makes the thread's last update name this device and its tracker. Out of line: a thread's
// updates go to the device it updated last nearly always.
[[gnu::noinline]] void remember_device(host::device* device, uint64_t generation) {
  t_last_update = LastUpdate{reinterpret_cast<uintptr_t>(device), generation, tracker_for(device), no_heap, nullptr};
}

// The tracker of `device`, through the thread's last update (made to name the device first).
inline DescriptorTracker* update_tracker(host::device* device) {
  const uint64_t generation = tracking_state().descriptors.trackers_generation.load(std::memory_order_acquire);
  if (t_last_update.device != reinterpret_cast<uintptr_t>(device) || t_last_update.generation != generation)
    remember_device(device, generation);
  return t_last_update.tracker;
}

// Several updates in one call. Out of line: the usual call carries one.
[[gnu::noinline]] void record_updates(host::device* device, uint32_t count,
                                      const host::descriptor_table_update* updates) {
  if (update_tracker(device) == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) record_update(device, updates[i]);
}

bool on_update_descriptor_tables(host::device* device, uint32_t count, const host::descriptor_table_update* updates) {
  if (count != 1 || updates == nullptr) {
    if (count != 0 && updates != nullptr) record_updates(device, count, updates);
    return false;
  }
  if (update_tracker(device) != nullptr) record_update(device, updates[0]);
  return false;
}

bool on_copy_descriptor_tables(host::device* device, uint32_t count, const host::descriptor_table_copy* copies) {
  DescriptorTracker* tracker = tracker_for(device);
  if (tracker == nullptr || copies == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const host::descriptor_table_copy& c = copies[i];
    host::descriptor_heap src_heap, dst_heap;
    uint32_t src_offset = 0, dst_offset = 0;
    device->get_descriptor_heap_offset(c.source_table, c.source_binding, c.source_array_offset, &src_heap, &src_offset);
    device->get_descriptor_heap_offset(c.dest_table, c.dest_binding, c.dest_array_offset, &dst_heap, &dst_offset);
    HeapEntry* dst_entry = room_for(tracker, dst_heap, uint64_t{dst_offset} + c.count);
    if (dst_entry == nullptr) continue;
    TrackedDescriptor* dst = dst_entry->array.load(std::memory_order_acquire) + dst_offset;

    HeapEntry* src_entry = lookup(tracker, src_heap);
    const uint32_t src_capacity = src_entry == nullptr ? 0 : src_entry->capacity.load(std::memory_order_acquire);
    const TrackedDescriptor* src = src_entry == nullptr ? nullptr : src_entry->array.load(std::memory_order_acquire);
    if (src != nullptr && uint64_t{src_offset} + c.count <= src_capacity) {
      copy_block(dst, src + src_offset, c.count);
      continue;
    }
    for (uint32_t j = 0; j < c.count; ++j) {
      const uint64_t from = uint64_t{src_offset} + j;
      dst[j] = src != nullptr && from < src_capacity ? src[from] : fresh_descriptor;
    }
  }
  return false;
}

// ---- The tracker ---------------------------------------------------------------------------------

uint64_t new_tracker_generation() { return new_cache_generation(); }

DescriptorTrackingState::~DescriptorTrackingState() {
  for (DescriptorTracker* t : live) delete t;
}

HeapEntry* find_heap(DescriptorTracker* tracker, host::descriptor_heap heap) { return lookup(tracker, heap); }

HeapEntry* heap_for_write(DescriptorTracker* tracker, host::descriptor_heap heap, uint64_t needed) {
  return room_for(tracker, heap, needed);
}

// ---- Queries ------------------------------------------------------------------

DescriptorTracker* tracker_of(host::device* device) { return tracker_for(device); }

host::buffer_range descriptor_buffer_range(DescriptorTracker* tracker, host::descriptor_heap heap, uint32_t index) {
  if (tracker == nullptr) return {};
  HeapEntry* entry = lookup(tracker, heap);
  if (entry == nullptr || index >= entry->capacity.load(std::memory_order_acquire)) return {};
  const TrackedDescriptor& d = entry->array.load(std::memory_order_acquire)[index];
  const uint32_t type = d.type;
  if (type != static_cast<uint32_t>(host::descriptor_type::constant_buffer) &&
      type != static_cast<uint32_t>(host::descriptor_type::shader_storage_buffer))
    return {};
  return {{d.sampler_or_buffer}, d.view_or_offset, d.size};
}

host::resource_view descriptor_view(DescriptorTracker* tracker, host::descriptor_heap heap, uint32_t index) {
  if (tracker == nullptr) return {};
  HeapEntry* entry = lookup(tracker, heap);
  if (entry == nullptr || index >= entry->capacity.load(std::memory_order_acquire)) return {};
  const TrackedDescriptor& d = entry->array.load(std::memory_order_acquire)[index];
  // The kinds that carry a view: sampler_with_resource_view to buffer_unordered_access_view, and
  // acceleration structures.
  using D = host::descriptor_type;
  const uint32_t type = d.type;
  if ((type < static_cast<uint32_t>(D::sampler_with_resource_view) ||
       type > static_cast<uint32_t>(D::buffer_unordered_access_view)) &&
      type != static_cast<uint32_t>(D::acceleration_structure))
    return {};
  return {d.view_or_offset};
}

}  // namespace tracking
