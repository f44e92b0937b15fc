// On Linux the only Direct3D 12 device is the simulated host's: its native handle points to a
// d3d12_native::sim_native_device (and a command list's to a sim_native_command_list).
#include "platform/d3d12_native.hpp"

namespace d3d12_native {
namespace {

sim_native_device* native_of(host::device* device) {
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return nullptr;
  return reinterpret_cast<sim_native_device*>(device->get_native());
}

sim_native_command_list* native_of(host::command_list* list) {
  if (list == nullptr || list->get_device()->get_api() != host::device_api::d3d12) return nullptr;
  return reinterpret_cast<sim_native_command_list*>(list->get_native());
}

}  // namespace

uint32_t descriptor_heap_size(host::device* device, host::descriptor_heap heap) {
  sim_native_device* n = native_of(device);
  return n == nullptr || heap.handle == 0 ? 0 : n->descriptor_heap_size(heap.handle);
}

bool create_timestamp_heap(host::device* device, uint32_t count, uint64_t* heap) {
  sim_native_device* n = native_of(device);
  return n != nullptr && n->create_timestamp_heap(count, heap);
}

void destroy_timestamp_heap(host::device* device, uint64_t heap) {
  if (sim_native_device* n = native_of(device)) n->destroy_timestamp_heap(heap);
}

void end_timestamp_query(host::command_list* list, uint64_t heap, uint32_t index) {
  if (sim_native_command_list* n = native_of(list)) n->end_query(heap, index);
}

void resolve_timestamps(host::command_list* list, uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                        uint64_t dest_offset) {
  if (sim_native_command_list* n = native_of(list)) n->resolve_query_data(heap, first, count, dest, dest_offset);
}

int32_t device_removed_reason(host::device* device) {
  sim_native_device* n = native_of(device);
  return n == nullptr ? 0 : n->removed_reason();
}

}  // namespace d3d12_native
