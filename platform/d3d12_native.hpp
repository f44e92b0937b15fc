// The little of Direct3D 12 that the host does not wrap, reached through a device's native
// handle. On Windows the implementation speaks to ID3D12Device and friends; the simulated host's
// device answers the same questions.
//
// Contract: every function is safe to call with any host device; a device that is not
// Direct3D 12, or a native object that cannot answer, gives the failure value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_api.hpp"

namespace d3d12_native {

// The number of descriptors in a descriptor heap (its description's NumDescriptors); 0 when
// unknown. The host's descriptor heap handle is the native heap.
uint32_t descriptor_heap_size(host::device* device, host::descriptor_heap heap);

// Timestamp queries on the native device and command list.
bool create_timestamp_heap(host::device* device, uint32_t count, uint64_t* heap);
void destroy_timestamp_heap(host::device* device, uint64_t heap);
void end_timestamp_query(host::command_list* list, uint64_t heap, uint32_t index);
void resolve_timestamps(host::command_list* list, uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                        uint64_t dest_offset);

// The device's removal reason (an HRESULT; 0 while the device works).
int32_t device_removed_reason(host::device* device);

// Whether the device loads typed unordered-access views of formats beyond the three 32-bit ones
// (R16G16B16A16_FLOAT among them): TypedUAVLoadAdditionalFormats of D3D12_FEATURE_D3D12_OPTIONS.
// Bytecode that reads such a view through it cannot become a pipeline on a device without it.
// False when the device could not be asked; then `supported` is left as it was.
bool typed_uav_load_additional_formats(host::device* device, bool* supported);

// ---- Device Removed Extended Data (DRED) and the removal watch ------------------------------
// Contract:
// - switch_dred_on works before any device exists: it asks the "d3d12.dll" that the process has
//   already loaded (it never loads one) for DRED's settings and forces auto-breadcrumbs and
//   page-fault reporting on for the devices created from then on.
// - read_dred_output copies everything out of the runtime's memory, so the result outlives the
//   device; names are the runtime's wide (UTF-16) debug names, empty when there are none.
// - A removal fence signals its event once, when Direct3D 12 sets it to the largest value, as it
//   does to every fence of a removed device.

// True when the settings interface was there and both features were forced on. False when the
// module, its D3D12GetDebugInterface, the call or the interface is missing.
bool switch_dred_on();

// One command list that DRED followed (an auto-breadcrumb node).
struct dred_command_list {
  uint64_t list = 0;              // the native command list's address
  uint64_t queue = 0;             // the native queue's address (0 before the list was executed)
  std::u16string list_name;       // the list's debug name
  std::u16string queue_name;      // the queue's debug name
  uint32_t count = 0;             // operations recorded into the list (its breadcrumb count)
  uint32_t done = 0;              // operations the GPU finished (the last-breadcrumb value; 0 without one)
  std::vector<uint32_t> history;  // the operations, by D3D12_AUTO_BREADCRUMB_OP value; empty without a history
};

// An allocation that DRED knows at the page fault's address.
struct dred_allocation {
  std::u16string name;  // the object's debug name
  int32_t type = 0;     // its D3D12_DRED_ALLOCATION_TYPE value
};

// What DRED kept of a removed device.
struct dred_output {
  int32_t breadcrumbs_result = 0;               // the HRESULT of asking for the breadcrumbs; `lists` only on success
  std::vector<dred_command_list> lists;         // the runtime's list of outstanding command lists, from its head
  int32_t page_fault_result = 0;                // the HRESULT of asking for the page fault; the rest only on success
  uint64_t page_fault_address = 0;              // the faulting GPU virtual address (0 when it was no page fault)
  std::vector<dred_allocation> existing;        // allocations that exist at that address
  std::vector<dred_allocation> recently_freed;  // allocations recently freed there
};

// False when the device has no DRED interface (DRED was not on when it was created).
bool read_dred_output(host::device* device, dred_output* out);

// A fence on the device, initial value 0, that signals `event` (an os::event_handle) when it
// reaches the largest 64-bit value. False, with nothing left behind, when either step fails.
bool create_removal_fence(host::device* device, void* event, uint64_t* fence);
void destroy_fence(host::device* device, uint64_t fence);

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
  // TypedUAVLoadAdditionalFormats; false when the device cannot be asked.
  virtual bool typed_uav_load_additional_formats(bool* /*supported*/) const { return false; }
  // DRED and fences; a device that offers none keeps these answers.
  virtual bool read_dred(dred_output*) const { return false; }  // false: no DRED interface
  virtual bool create_fence(uint64_t* /*fence*/) { return false; }
  // set_fence_event(fence, value, signal, event): calls signal(event) once when the fence reaches
  // `value` (at once when it has already).
  virtual bool set_fence_event(uint64_t, uint64_t, void (*)(void*), void*) { return false; }
  virtual void destroy_fence(uint64_t /*fence*/) {}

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
// What the simulated "d3d12.dll" hands out for DRED's settings. Its D3D12GetDebugInterface takes
// the interface's identifier and answers an HRESULT, as the system's does.
class sim_dred_settings {
 public:
  virtual void set_auto_breadcrumbs_enablement(int32_t enablement) = 0;
  virtual void set_page_fault_enablement(int32_t enablement) = 0;
  virtual void release() = 0;

 protected:
  ~sim_dred_settings() = default;
};
using sim_get_debug_interface_fn = int32_t (*)(const host::guid* iid, void** out);
// ID3D12DeviceRemovedExtendedDataSettings's identifier, 82BC481C-6B9B-4030-AEDB-7EE3D1DF1E63.
inline constexpr host::guid sim_dred_settings_iid = {
    0x82BC481Cu, 0x6B9B, 0x4030, {0xAE, 0xDB, 0x7E, 0xE3, 0xD1, 0xDF, 0x1E, 0x63}};
inline constexpr int32_t dred_enablement_forced_on = 2;  // D3D12_DRED_ENABLEMENT_FORCED_ON
}  // namespace d3d12_native
