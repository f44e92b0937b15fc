// The little of Direct3D 12 that the host does not wrap, reached through a device's native
// handle. On Windows the implementation speaks to ID3D12Device and friends; the simulated host's
// device answers the same questions.
//
// Contract: every function is safe to call with any host device; a device that is not
// Direct3D 12, or a native object that cannot answer, gives the failure value.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"

namespace d3d12_native {

// The number of descriptors in a descriptor heap (its description's NumDescriptors); 0 when
// unknown. The host's descriptor heap handle is the native heap.
uint32_t descriptor_heap_size(host::device* device, host::descriptor_heap heap);

// Timestamp queries on the native device and command list.
bool create_timestamp_heap(host::device* device, uint32_t count, uint64_t* heap);
void destroy_timestamp_heap(host::device* device, uint64_t heap);
void end_timestamp_query(host::command_list* list, uint64_t heap, uint32_t index);
void resolve_timestamps(host::command_list* list, uint64_t heap, uint32_t first, uint32_t count,
                        host::resource dest, uint64_t dest_offset);

// The device's removal reason (an HRESULT; 0 while the device works).
int32_t device_removed_reason(host::device* device);

}  // namespace d3d12_native

// What the simulated host's native device object offers; on Linux a host device's native handle
// points to one of these.
namespace d3d12_native {
class sim_native_device {
 public:
  virtual uint32_t descriptor_heap_size(uint64_t heap) const = 0;
  virtual bool create_timestamp_heap(uint32_t count, uint64_t* heap) = 0;
  virtual void destroy_timestamp_heap(uint64_t heap) = 0;
  virtual int32_t removed_reason() const = 0;

 protected:
  ~sim_native_device() = default;
};
class sim_native_command_list {
 public:
  virtual void end_query(uint64_t heap, uint32_t index) = 0;
  virtual void resolve_query_data(uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                                  uint64_t dest_offset) = 0;

 protected:
  ~sim_native_command_list() = default;
};
}  // namespace d3d12_native
