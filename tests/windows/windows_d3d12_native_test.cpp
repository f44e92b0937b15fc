// The native Direct3D 12 calls against stand-in objects laid out the way the system's COM objects
// are: a pointer to a table of functions, each taking `this` first; a struct result is written
// through a hidden pointer that follows `this`. Slots and values come from the interfaces'
// documented method order, independently of the header the library is built with, so a call
// through the wrong slot or with GCC's own struct-return order fails here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d12_native.hpp"
#include "sim/host/sim_host.hpp"

namespace {

using Slot = void (*)();

// Slot numbers (IUnknown 0-2, ID3D12Object 3-6, ID3D12DeviceChild 7, then the interface's own).
constexpr int release_slot = 2;
constexpr int heap_get_desc_slot = 8;              // ID3D12DescriptorHeap::GetDesc
constexpr int device_removed_reason_slot = 37;     // ID3D12Device::GetDeviceRemovedReason
constexpr int device_create_query_heap_slot = 39;  // ID3D12Device::CreateQueryHeap
constexpr int list_end_query_slot = 53;            // ID3D12GraphicsCommandList::EndQuery
constexpr int list_resolve_query_data_slot = 54;   // ID3D12GraphicsCommandList::ResolveQueryData
constexpr int slots = 64;

constexpr int query_heap_type_timestamp = 1;  // D3D12_QUERY_HEAP_TYPE_TIMESTAMP
constexpr int query_type_timestamp = 2;       // D3D12_QUERY_TYPE_TIMESTAMP
constexpr GUID iid_query_heap = {0x0d9658ae, 0xed45, 0x469e, {0xa6, 0x1d, 0x97, 0x0e, 0xc5, 0x83, 0xca, 0xb4}};

struct DescriptorHeapDesc {  // D3D12_DESCRIPTOR_HEAP_DESC
  int type;
  uint32_t num_descriptors;
  int flags;
  uint32_t node_mask;
};
struct QueryHeapDesc {  // D3D12_QUERY_HEAP_DESC
  int type;
  uint32_t count;
  uint32_t node_mask;
};

// One stand-in object of any interface: the table, and what the calls did.
struct Fake {
  Slot* table;
  Slot functions[slots];
  bool wrong_slot = false;  // a slot the test did not expect was called
  uint32_t releases = 0;
  uint32_t descriptors = 0;       // what GetDesc reports
  HRESULT removed_reason = S_OK;  // what GetDeviceRemovedReason reports
  HRESULT create_result = S_OK;   // what CreateQueryHeap answers
  Fake* created = nullptr;        // the heap CreateQueryHeap hands out
  QueryHeapDesc query_desc = {};  // what CreateQueryHeap was asked for
  GUID query_iid = {};
  // EndQuery / ResolveQueryData arguments
  void* heap = nullptr;
  int type = 0;
  uint32_t index = 0, count = 0;
  void* dest = nullptr;
  uint64_t offset = 0;
  int calls = 0;

  Fake() {
    table = functions;
    for (Slot& s : functions) s = reinterpret_cast<Slot>(&wrong);
    functions[release_slot] = reinterpret_cast<Slot>(&release);
  }
  template <typename F>
  void set(int index_of_slot, F* f) {
    functions[index_of_slot] = reinterpret_cast<Slot>(f);
  }
  uint64_t handle() { return reinterpret_cast<uintptr_t>(this); }

  static void wrong(Fake* self) { self->wrong_slot = true; }
  static ULONG release(Fake* self) {
    self->releases++;
    return 0;
  }
};

DescriptorHeapDesc* heap_get_desc(Fake* self, DescriptorHeapDesc* out) {
  *out = {0, self->descriptors, 1, 0};
  return out;
}
HRESULT device_removed_reason(Fake* self) { return self->removed_reason; }
HRESULT create_query_heap(Fake* self, const QueryHeapDesc* desc, const GUID* iid, void** out) {
  self->query_desc = *desc;
  self->query_iid = *iid;
  if (FAILED(self->create_result)) return self->create_result;
  *out = self->created;
  return S_OK;
}
void end_query(Fake* self, void* heap, int type, uint32_t index) {
  self->heap = heap;
  self->type = type;
  self->index = index;
  self->calls++;
}
void resolve_query_data(Fake* self, void* heap, int type, uint32_t first, uint32_t count, void* dest, uint64_t offset) {
  self->heap = heap;
  self->type = type;
  self->index = first;
  self->count = count;
  self->dest = dest;
  self->offset = offset;
  self->calls++;
}

class NativeD3D12 : public ::testing::Test {
 protected:
  void SetUp() override {
    device = host.create_device(host::device_api::d3d12);
    list = host.create_command_list(device);
    native_device.set(device_removed_reason_slot, &device_removed_reason);
    native_device.set(device_create_query_heap_slot, &create_query_heap);
    native_device.created = &query_heap;
    native_list.set(list_end_query_slot, &end_query);
    native_list.set(list_resolve_query_data_slot, &resolve_query_data);
    device->native_override = native_device.handle();
    list->native_override = native_list.handle();
  }
  void TearDown() override {
    for (Fake* f : {&native_device, &native_list, &query_heap, &descriptor_heap, &resource})
      EXPECT_FALSE(f->wrong_slot);
  }
  sim::Host host{sim::HostVariant::none};
  sim::Device* device = nullptr;
  sim::CommandList* list = nullptr;
  Fake native_device, native_list, query_heap, descriptor_heap, resource;
};

TEST_F(NativeD3D12, DescriptorHeapSizeComesFromItsDescription) {
  descriptor_heap.set(heap_get_desc_slot, &heap_get_desc);
  descriptor_heap.descriptors = 1000000;
  EXPECT_EQ(d3d12_native::descriptor_heap_size(device, host::descriptor_heap{descriptor_heap.handle()}), 1000000u);
  EXPECT_EQ(d3d12_native::descriptor_heap_size(device, host::descriptor_heap{}), 0u);
}

TEST_F(NativeD3D12, TimestampHeapIsCreatedUsedAndReleased) {
  uint64_t heap = 0;
  ASSERT_TRUE(d3d12_native::create_timestamp_heap(device, 64, &heap));
  EXPECT_EQ(heap, query_heap.handle());
  EXPECT_EQ(native_device.query_desc.type, query_heap_type_timestamp);
  EXPECT_EQ(native_device.query_desc.count, 64u);
  EXPECT_EQ(native_device.query_desc.node_mask, 0u);
  EXPECT_EQ(std::memcmp(&native_device.query_iid, &iid_query_heap, sizeof(GUID)), 0);

  d3d12_native::end_timestamp_query(list, heap, 5);
  EXPECT_EQ(native_list.heap, &query_heap);
  EXPECT_EQ(native_list.type, query_type_timestamp);
  EXPECT_EQ(native_list.index, 5u);

  d3d12_native::resolve_timestamps(list, heap, 4, 2, host::resource{resource.handle()}, 256);
  EXPECT_EQ(native_list.heap, &query_heap);
  EXPECT_EQ(native_list.type, query_type_timestamp);
  EXPECT_EQ(native_list.index, 4u);
  EXPECT_EQ(native_list.count, 2u);
  EXPECT_EQ(native_list.dest, &resource);
  EXPECT_EQ(native_list.offset, 256u);
  EXPECT_EQ(native_list.calls, 2);

  d3d12_native::destroy_timestamp_heap(device, heap);
  EXPECT_EQ(query_heap.releases, 1u);
}

TEST_F(NativeD3D12, FailedOrEmptyTimestampHeapIsNoHeap) {
  uint64_t heap = 7;
  EXPECT_FALSE(d3d12_native::create_timestamp_heap(device, 0, &heap));
  native_device.create_result = E_OUTOFMEMORY;
  EXPECT_FALSE(d3d12_native::create_timestamp_heap(device, 8, &heap));
  EXPECT_EQ(heap, 7u);
}

TEST_F(NativeD3D12, RemovalReasonIsTheDevicesAnswer) {
  EXPECT_EQ(d3d12_native::device_removed_reason(device), 0);
  native_device.removed_reason = static_cast<HRESULT>(0x887A0005);  // DXGI_ERROR_DEVICE_REMOVED
  EXPECT_EQ(d3d12_native::device_removed_reason(device), static_cast<int32_t>(0x887A0005));
}

TEST_F(NativeD3D12, OtherApisAreNeverAskedNatively) {
  sim::Device* vulkan = host.create_device(host::device_api::vulkan);
  vulkan->native_override = native_device.handle();
  sim::CommandList* vulkan_list = host.create_command_list(vulkan);
  vulkan_list->native_override = native_list.handle();
  descriptor_heap.set(heap_get_desc_slot, &heap_get_desc);
  uint64_t heap = 0;
  EXPECT_EQ(d3d12_native::descriptor_heap_size(vulkan, host::descriptor_heap{descriptor_heap.handle()}), 0u);
  EXPECT_FALSE(d3d12_native::create_timestamp_heap(vulkan, 8, &heap));
  d3d12_native::end_timestamp_query(vulkan_list, query_heap.handle(), 0);
  d3d12_native::resolve_timestamps(vulkan_list, query_heap.handle(), 0, 1, host::resource{resource.handle()}, 0);
  d3d12_native::destroy_timestamp_heap(vulkan, query_heap.handle());
  EXPECT_EQ(d3d12_native::device_removed_reason(vulkan), 0);
  EXPECT_EQ(native_list.calls, 0);
  EXPECT_EQ(query_heap.releases, 0u);
  EXPECT_EQ(native_device.query_desc.count, 0u);
  EXPECT_EQ(d3d12_native::descriptor_heap_size(nullptr, host::descriptor_heap{descriptor_heap.handle()}), 0u);
}

}  // namespace
