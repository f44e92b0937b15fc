// The native Direct3D 12 calls, through the interfaces of the toolchain's d3d12.h. The host's
// handles are the native objects: a device's and a command list's native handle is its
// ID3D12Device / ID3D12GraphicsCommandList, a descriptor heap handle an ID3D12DescriptorHeap, a
// resource handle an ID3D12Resource; a timestamp heap is handed out as its ID3D12QueryHeap.
//
// Pitfall: methods that return a struct (GetDesc) use the compiler-independent form of the
// header (the struct is returned through a hidden pointer after `this`, as the system's own
// compiler does); calling them through a hand-written declaration would break that.
#include <d3d12.h>

#include <cstddef>
#include <cstring>

#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"
#include "platform/win32/d3d12_dred_win32.hpp"

namespace d3d12_native {
namespace {

ID3D12Device* native_of(host::device* device) {
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return nullptr;
  return reinterpret_cast<ID3D12Device*>(static_cast<uintptr_t>(device->get_native()));
}

ID3D12GraphicsCommandList* native_of(host::command_list* list) {
  if (list == nullptr || list->get_device() == nullptr || list->get_device()->get_api() != host::device_api::d3d12)
    return nullptr;
  return reinterpret_cast<ID3D12GraphicsCommandList*>(static_cast<uintptr_t>(list->get_native()));
}

template <typename T>
T* object_of(uint64_t handle) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(handle));
}

std::u16string wide_text(const wchar_t* text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return text == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// D3D12_FEATURE_DATA_D3D12_OPTIONS as Direct3D 12's documentation lays it out: fifteen 32-bit
// fields, BOOLs and enumerations, answered for the feature D3D12_FEATURE_D3D12_OPTIONS (0).
constexpr int feature_d3d12_options = 0;
struct options_data {
  BOOL double_precision_float_shader_ops;
  BOOL output_merger_logic_op;
  UINT min_precision_support;
  UINT tiled_resources_tier;
  UINT resource_binding_tier;
  BOOL ps_specified_stencil_ref_supported;
  BOOL typed_uav_load_additional_formats;
  BOOL rovs_supported;
  UINT conservative_rasterization_tier;
  UINT max_gpu_virtual_address_bits_per_resource;
  BOOL standard_swizzle_64kb_supported;
  UINT cross_node_sharing_tier;
  BOOL cross_adapter_row_major_texture_supported;
  BOOL vp_and_rt_array_index_from_any_shader_without_gs_emulation;
  UINT resource_heap_tier;
};
static_assert(sizeof(options_data) == 60 && offsetof(options_data, typed_uav_load_additional_formats) == 24);

void copy_allocations(const dred::allocation_node* node, std::vector<dred_allocation>* out) {
  for (; node != nullptr; node = node->next) out->push_back({wide_text(node->name), node->type});
}

}  // namespace

uint32_t descriptor_heap_size(host::device* device, host::descriptor_heap heap) {
  if (native_of(device) == nullptr || heap.handle == 0) return 0;
  D3D12_DESCRIPTOR_HEAP_DESC desc = object_of<ID3D12DescriptorHeap>(heap.handle)->GetDesc();
  return desc.NumDescriptors;
}

bool create_timestamp_heap(host::device* device, uint32_t count, uint64_t* heap) {
  ID3D12Device* native = native_of(device);
  if (native == nullptr || count == 0) return false;
  D3D12_QUERY_HEAP_DESC desc = {};
  desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  desc.Count = count;
  ID3D12QueryHeap* query_heap = nullptr;
  if (FAILED(native->CreateQueryHeap(&desc, IID_PPV_ARGS(&query_heap))) || query_heap == nullptr) return false;
  *heap = reinterpret_cast<uintptr_t>(query_heap);
  return true;
}

void destroy_timestamp_heap(host::device* device, uint64_t heap) {
  if (native_of(device) == nullptr || heap == 0) return;
  object_of<ID3D12QueryHeap>(heap)->Release();
}

void end_timestamp_query(host::command_list* list, uint64_t heap, uint32_t index) {
  ID3D12GraphicsCommandList* native = native_of(list);
  if (native == nullptr || heap == 0) return;
  native->EndQuery(object_of<ID3D12QueryHeap>(heap), D3D12_QUERY_TYPE_TIMESTAMP, index);
}

void resolve_timestamps(host::command_list* list, uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                        uint64_t dest_offset) {
  ID3D12GraphicsCommandList* native = native_of(list);
  if (native == nullptr || heap == 0 || dest.handle == 0 || count == 0) return;
  native->ResolveQueryData(object_of<ID3D12QueryHeap>(heap), D3D12_QUERY_TYPE_TIMESTAMP, first, count,
                           object_of<ID3D12Resource>(dest.handle), dest_offset);
}

int32_t device_removed_reason(host::device* device) {
  ID3D12Device* native = native_of(device);
  return native == nullptr ? 0 : static_cast<int32_t>(native->GetDeviceRemovedReason());
}

bool typed_uav_load_additional_formats(host::device* device, bool* supported) {
  ID3D12Device* native = native_of(device);
  if (native == nullptr) return false;
  options_data data = {};
  if (FAILED(native->CheckFeatureSupport(static_cast<D3D12_FEATURE>(feature_d3d12_options), &data, sizeof(data))))
    return false;
  *supported = data.typed_uav_load_additional_formats != FALSE;
  return true;
}

bool switch_dred_on() {
  os::module_handle d3d12 = os::loaded_module("d3d12.dll");
  if (d3d12 == nullptr) return false;
  void* symbol = os::module_export(d3d12, "D3D12GetDebugInterface");
  if (symbol == nullptr) return false;
  dred::get_debug_interface_fn GetDebugInterfaceFn = nullptr;
  std::memcpy(&GetDebugInterfaceFn, &symbol, sizeof(symbol));
  void* object = nullptr;
  if (FAILED(GetDebugInterfaceFn(dred::settings_iid, &object)) || object == nullptr) return false;
  auto* settings = static_cast<dred::settings_interface*>(object);
  settings->set_auto_breadcrumbs(dred::enablement::forced_on);
  settings->set_page_faults(dred::enablement::forced_on);
  settings->Release();
  return true;
}

bool read_dred_output(host::device* device, dred_output* out) {
  ID3D12Device* native = native_of(device);
  if (native == nullptr) return false;
  void* object = nullptr;
  if (FAILED(native->QueryInterface(dred::data_iid, &object)) || object == nullptr) return false;
  auto* data = static_cast<dred::data_interface*>(object);

  dred::breadcrumbs_output breadcrumbs = {};
  out->breadcrumbs_result = data->breadcrumbs(&breadcrumbs);
  if (SUCCEEDED(out->breadcrumbs_result)) {
    for (const dred::breadcrumb_node* node = breadcrumbs.head; node != nullptr; node = node->next) {
      dred_command_list list;
      list.list = reinterpret_cast<uintptr_t>(node->list);
      list.queue = reinterpret_cast<uintptr_t>(node->queue);
      list.list_name = wide_text(node->list_name);
      list.queue_name = wide_text(node->queue_name);
      list.count = node->count;
      list.done = node->done == nullptr ? 0 : *node->done;
      if (node->history != nullptr) list.history.assign(node->history, node->history + node->count);
      out->lists.push_back(std::move(list));
    }
  }

  dred::page_fault_output fault = {};
  out->page_fault_result = data->page_fault(&fault);
  if (SUCCEEDED(out->page_fault_result)) {
    out->page_fault_address = fault.address;
    copy_allocations(fault.existing, &out->existing);
    copy_allocations(fault.recently_freed, &out->recently_freed);
  }
  data->Release();
  return true;
}

bool create_removal_fence(host::device* device, void* event, uint64_t* fence) {
  ID3D12Device* native = native_of(device);
  if (native == nullptr || event == nullptr) return false;
  ID3D12Fence* created = nullptr;
  if (FAILED(native->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&created))) || created == nullptr) return false;
  if (FAILED(created->SetEventOnCompletion(UINT64_MAX, static_cast<HANDLE>(event)))) {
    created->Release();
    return false;
  }
  *fence = reinterpret_cast<uintptr_t>(created);
  return true;
}

void destroy_fence(host::device* device, uint64_t fence) {
  if (native_of(device) == nullptr || fence == 0) return;
  object_of<ID3D12Fence>(fence)->Release();
}

}  // namespace d3d12_native
