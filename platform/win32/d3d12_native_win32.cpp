// The native Direct3D 12 calls, through the interfaces of the toolchain's d3d12.h. The host's
// handles are the native objects: a device's and a command list's native handle is its
// ID3D12Device / ID3D12GraphicsCommandList, a descriptor heap handle an ID3D12DescriptorHeap, a
// resource handle an ID3D12Resource; a timestamp heap is handed out as its ID3D12QueryHeap.
//
// Pitfall: methods that return a struct (GetDesc) use the compiler-independent form of the
// header (the struct is returned through a hidden pointer after `this`, as the system's own
// compiler does); calling them through a hand-written declaration would break that.
#include <d3d12.h>

#include "platform/d3d12_native.hpp"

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

}  // namespace d3d12_native
