// Descriptor tracking: a copy of what the game wrote into every descriptor heap, per Direct3D 12
// device, kept from the host's update and copy events.
//
// Contract:
// - One DescriptorTracker per D3D12 device, as private data under
//   {F02B21BA-F5DD-44AF-9E90-C54535A98CE3}; other devices have none.
// - Queries take no lock and allocate nothing; a per-thread one-entry cache never returns an
//   entry of a destroyed tracker, also when a new one takes the same address.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/host_api.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace tracking {

class DescriptorTracker;

struct DescriptorTrackingState {
  DescriptorTrackingState() = default;
  DescriptorTrackingState(const DescriptorTrackingState&) = delete;
  DescriptorTrackingState& operator=(const DescriptorTrackingState&) = delete;
  ~DescriptorTrackingState();  // frees the trackers of devices that were never destroyed

  // Changes whenever a tracker is made or destroyed: the per-thread caches of "this device's
  // tracker" compare it, so they never answer with a tracker that is gone.
  std::atomic<uint64_t> trackers_generation{new_cache_generation()};
  // Trackers are reached through the devices' private data; this list also owns them so that
  // those of devices the host never destroys are freed with the add-on object. A device's private
  // data is taken for its tracker only when the tracker is found here and names the device (an
  // earlier add-on object's tracker is never followed; see private_record_of).
  std::mutex live_lock;                  // guards `live`
  std::vector<DescriptorTracker*> live;  // trackers made by init_device, not yet destroyed; guarded by live_lock
};

inline constexpr host::guid descriptor_tracker_id = {
    0xF02B21BA, 0xF5DD, 0x44AF, {0x9E, 0x90, 0xC5, 0x45, 0x35, 0xA9, 0x8C, 0xE3}};

// The tracker's four handlers, parts of the add-on's event rows (core/core_events.cpp) under
// "descriptors": a tracker made for each Direct3D 12 device and destroyed with it, and what the
// game's updates and copies write. Update and copy never ask the host to skip the call. The
// detach unregisters the rows that hold them one by one.
void on_init_device(host::device* device);
void on_destroy_device(host::device* device);
bool on_update_descriptor_tables(host::device* device, uint32_t count, const host::descriptor_table_update* updates);
bool on_copy_descriptor_tables(host::device* device, uint32_t count, const host::descriptor_table_copy* copies);

// The device's tracker, through its private data; null for devices of other APIs (and null
// devices).
DescriptorTracker* tracker_of(host::device* device);
// What was last written at (heap, index): {buffer, offset, size} for buffer ranges (types 6 and
// 7), the view for types 1 to 5 and 10. The empty result ({0, 0, all ones}, or 0) for a null
// tracker, a heap not tracked, an index at or beyond the heap's capacity, or another kind.
host::buffer_range descriptor_buffer_range(DescriptorTracker* tracker, host::descriptor_heap heap, uint32_t index);
host::resource_view descriptor_view(DescriptorTracker* tracker, host::descriptor_heap heap, uint32_t index);

}  // namespace tracking
