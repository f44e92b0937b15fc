// On Linux the only Direct3D 12 device is the simulated host's: its native handle points to a
// d3d12_native::sim_native_device (and a command list's to a sim_native_command_list). DRED's
// settings come from the simulated "d3d12.dll", found among the loaded modules as on Windows.
#include <cstring>

#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"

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

// A fence's completion signals the OS layer's event.
void signal_event(void* event) { os::signal_event(event); }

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

bool typed_uav_load_additional_formats(host::device* device, bool* supported) {
  sim_native_device* n = native_of(device);
  return n != nullptr && n->typed_uav_load_additional_formats(supported);
}

bool switch_dred_on() {
  os::module_handle d3d12 = os::loaded_module("d3d12.dll");
  if (d3d12 == nullptr) return false;
  void* symbol = os::module_export(d3d12, "D3D12GetDebugInterface");
  if (symbol == nullptr) return false;
  sim_get_debug_interface_fn GetDebugInterfaceFn = nullptr;
  std::memcpy(&GetDebugInterfaceFn, &symbol, sizeof(symbol));
  void* object = nullptr;
  if (GetDebugInterfaceFn(&sim_dred_settings_iid, &object) < 0 || object == nullptr) return false;
  auto* settings = static_cast<sim_dred_settings*>(object);
  settings->set_auto_breadcrumbs_enablement(dred_enablement_forced_on);
  settings->set_page_fault_enablement(dred_enablement_forced_on);
  settings->release();
  return true;
}

bool read_dred_output(host::device* device, dred_output* out) {
  sim_native_device* n = native_of(device);
  return n != nullptr && n->read_dred(out);
}

bool create_removal_fence(host::device* device, void* event, uint64_t* fence) {
  sim_native_device* n = native_of(device);
  uint64_t f = 0;
  if (n == nullptr || event == nullptr || !n->create_fence(&f)) return false;
  if (!n->set_fence_event(f, UINT64_MAX, &signal_event, event)) {
    n->destroy_fence(f);
    return false;
  }
  *fence = f;
  return true;
}

void destroy_fence(host::device* device, uint64_t fence) {
  if (sim_native_device* n = native_of(device); n != nullptr && fence != 0) n->destroy_fence(fence);
}

}  // namespace d3d12_native
