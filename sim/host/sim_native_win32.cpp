#include "sim/host/sim_native_win32.hpp"

#include <windows.h>

#include <d3d12.h>

#include <cstring>
#include <vector>

#include "sim/host/sim_command_list.hpp"
#include "sim/host/sim_device.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {

// ---- The stand-ins ---------------------------------------------------------------------------
// Slots: IUnknown 0-2, ID3D12Object 3-6, ID3D12DeviceChild 7, then each interface's own.

struct NativeStandIn {
  const void* const* table;             // the COM function table: the object's first member
  NativeComDevice* device = nullptr;    // the device's native side it belongs to
  CommandList* list = nullptr;          // a list's stand-in: the list that keeps its queries
  uint32_t descriptors = 0;             // a descriptor heap's stand-in: its size
  std::atomic<uint32_t> references{1};  // a query heap's stand-in: its heap is destroyed at 0

  NativeStandIn(const void* const* functions, NativeComDevice* owner) : table(functions), device(owner) {}
  uint64_t handle() const { return reinterpret_cast<uintptr_t>(this); }
};

namespace {

using Slot = const void*;
constexpr int slot_count = 64;  // the longest table used here (the command list's) and then some
constexpr int query_interface_slot = 0, add_ref_slot = 1, release_slot = 2;
constexpr int device_check_feature_slot = 13;      // ID3D12Device::CheckFeatureSupport
constexpr int device_removed_reason_slot = 37;     // ID3D12Device::GetDeviceRemovedReason
constexpr int device_create_query_heap_slot = 39;  // ID3D12Device::CreateQueryHeap
constexpr int heap_get_desc_slot = 8;              // ID3D12DescriptorHeap::GetDesc
constexpr int list_end_query_slot = 53;            // ID3D12GraphicsCommandList::EndQuery
constexpr int list_resolve_query_data_slot = 54;   // ID3D12GraphicsCommandList::ResolveQueryData

struct Table {
  Slot slots[slot_count];
};
struct Tables {
  Table device, descriptor_heap, query_heap, list;
  Tables();
};
extern const Tables tables;  // every stand-in's table; made before main, read only afterwards

HRESULT STDMETHODCALLTYPE query_interface(NativeStandIn*, const GUID*, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(NativeStandIn*) { return 1; }
ULONG STDMETHODCALLTYPE release(NativeStandIn*) { return 1; }
HRESULT STDMETHODCALLTYPE not_implemented(NativeStandIn*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE device_removed_reason(NativeStandIn* self) {
  return static_cast<HRESULT>(self->device->owner()->removed_reason());
}

// D3D12_FEATURE_D3D12_OPTIONS (0): sixty bytes of which TypedUAVLoadAdditionalFormats, a BOOL at
// byte 24, is the simulated device's; everything else answers 0. Other features are not known.
HRESULT STDMETHODCALLTYPE device_check_feature(NativeStandIn* self, D3D12_FEATURE feature, void* data, UINT size) {
  if (static_cast<int>(feature) != 0 || data == nullptr || size != 60) return E_INVALIDARG;
  std::memset(data, 0, size);
  const BOOL typed = self->device->owner()->typed_uav_loads.load() ? TRUE : FALSE;
  std::memcpy(static_cast<uint8_t*>(data) + 24, &typed, sizeof(typed));
  return S_OK;
}

// A timestamp heap of the simulated device behind a stand-in query heap, whose address becomes
// the heap's handle: the add-on gives that address back in its queries, and releases it.
HRESULT STDMETHODCALLTYPE device_create_query_heap(NativeStandIn* self, const D3D12_QUERY_HEAP_DESC* desc, const GUID*,
                                                   void** out) {
  *out = nullptr;
  if (desc->Type != D3D12_QUERY_HEAP_TYPE_TIMESTAMP) return E_NOTIMPL;
  Device* device = self->device->owner();
  uint64_t heap = 0;
  if (!device->create_timestamp_heap(desc->Count, &heap)) return E_OUTOFMEMORY;
  NativeStandIn* stand_in = self->device->add_stand_in(tables.query_heap.slots);
  device->rekey_timestamp_heap(heap, stand_in->handle());
  *out = stand_in;
  return S_OK;
}

ULONG STDMETHODCALLTYPE query_heap_add_ref(NativeStandIn* self) { return ++self->references; }
ULONG STDMETHODCALLTYPE query_heap_release(NativeStandIn* self) {
  const uint32_t left = --self->references;
  if (left == 0) self->device->owner()->destroy_timestamp_heap(self->handle());
  return left;
}

D3D12_DESCRIPTOR_HEAP_DESC* STDMETHODCALLTYPE heap_get_desc(NativeStandIn* self, D3D12_DESCRIPTOR_HEAP_DESC* out) {
  *out = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, self->descriptors, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  return out;
}

void STDMETHODCALLTYPE list_end_query(NativeStandIn* self, ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
  if (type == D3D12_QUERY_TYPE_TIMESTAMP) self->list->end_query(reinterpret_cast<uintptr_t>(heap), index);
}
void STDMETHODCALLTYPE list_resolve_query_data(NativeStandIn* self, ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type,
                                               UINT first, UINT count, ID3D12Resource* dest, UINT64 dest_offset) {
  if (type == D3D12_QUERY_TYPE_TIMESTAMP)
    self->list->resolve_query_data(reinterpret_cast<uintptr_t>(heap), first, count,
                                   host::resource{reinterpret_cast<uintptr_t>(dest)}, dest_offset);
}

template <typename F>
Slot as_slot(F* f) {
  return reinterpret_cast<Slot>(f);
}

Tables::Tables() {
  for (Table* t : {&device, &descriptor_heap, &query_heap, &list}) {
    for (Slot& s : t->slots) s = as_slot(&not_implemented);
    t->slots[query_interface_slot] = as_slot(&query_interface);
    t->slots[add_ref_slot] = as_slot(&add_ref);
    t->slots[release_slot] = as_slot(&release);
  }
  device.slots[device_check_feature_slot] = as_slot(&device_check_feature);
  device.slots[device_removed_reason_slot] = as_slot(&device_removed_reason);
  device.slots[device_create_query_heap_slot] = as_slot(&device_create_query_heap);
  descriptor_heap.slots[heap_get_desc_slot] = as_slot(&heap_get_desc);
  query_heap.slots[add_ref_slot] = as_slot(&query_heap_add_ref);
  query_heap.slots[release_slot] = as_slot(&query_heap_release);
  list.slots[list_end_query_slot] = as_slot(&list_end_query);
  list.slots[list_resolve_query_data_slot] = as_slot(&list_resolve_query_data);
}
const Tables tables;

std::shared_ptr<RealD3D12> real_for(const Device* device) {
  if (device->get_api() != host::device_api::d3d12) return nullptr;
  return device->sim_host()->real_d3d12();
}

}  // namespace

// ---- The device's native side ----------------------------------------------------------------

NativeComDevice::NativeComDevice(Device* owner) : owner_(owner), real_(real_for(owner)) {
  if (real_ == nullptr) device_stand_in_ = std::make_unique<NativeStandIn>(tables.device.slots, this);
}

NativeComDevice::~NativeComDevice() {
  for (ID3D12DescriptorHeap* heap : real_heaps_) heap->Release();
  for (const Readback& r : readbacks_) r.buffer->Release();
}

uint64_t NativeComDevice::handle() const {
  return real_ != nullptr ? reinterpret_cast<uintptr_t>(real_->device()) : device_stand_in_->handle();
}

NativeStandIn* NativeComDevice::add_stand_in(const void* const* table) {
  std::lock_guard<std::mutex> g(lock_);
  stand_ins_.push_back(std::make_unique<NativeStandIn>(table, this));
  return stand_ins_.back().get();
}

uint64_t NativeComDevice::make_descriptor_heap(uint32_t descriptors) {
  if (real_ != nullptr && descriptors > 0) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, descriptors,
                                             D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* heap = nullptr;
    if (SUCCEEDED(real_->device()->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap))) && heap != nullptr) {
      std::lock_guard<std::mutex> g(lock_);
      real_heaps_.push_back(heap);
      return reinterpret_cast<uintptr_t>(heap);
    }
  }
  NativeStandIn* stand_in = add_stand_in(tables.descriptor_heap.slots);
  stand_in->descriptors = descriptors;
  return stand_in->handle();
}

bool NativeComDevice::place_readback_buffer(uint64_t size, uint64_t* handle) {
  if (real_ == nullptr) return true;
  ID3D12Resource* buffer = real_->create_readback_buffer(size);
  if (buffer == nullptr) return false;
  *handle = reinterpret_cast<uintptr_t>(buffer);
  std::lock_guard<std::mutex> g(lock_);
  readbacks_.push_back({*handle, buffer, size});
  return true;
}

void NativeComDevice::copy_back_readback_buffers() {
  std::vector<Readback> buffers;
  {
    std::lock_guard<std::mutex> g(lock_);
    buffers = readbacks_;
  }
  // Outside the lock: write_buffer takes the device's own lock.
  std::vector<uint8_t> bytes;
  for (const Readback& r : buffers) {
    bytes.resize(static_cast<size_t>(r.size));
    // A buffer the game destroyed since is no longer in the device; write_buffer says so.
    if (RealD3D12::read_buffer(r.buffer, bytes.data(), r.size))
      owner_->write_buffer({r.handle}, 0, bytes.data(), bytes.size());
  }
}

// ---- The command list's native side ----------------------------------------------------------

NativeComCommandList::NativeComCommandList(CommandList* owner, Device* device)
    : real_(device->native_com().real_shared()), device_(&device->native_com()) {
  if (real_ != nullptr) {
    ID3D12Device* d = real_->device();
    if (SUCCEEDED(d->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator_))) &&
        SUCCEEDED(d->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr, IID_PPV_ARGS(&list_))))
      return;
    failed_executions_++;  // a list that cannot be made can never run: count it as refused
  }
  stand_in_ = std::make_unique<NativeStandIn>(tables.list.slots, device_);
  stand_in_->list = owner;
}

NativeComCommandList::~NativeComCommandList() {
  if (list_ != nullptr) list_->Release();
  if (allocator_ != nullptr) allocator_->Release();
}

uint64_t NativeComCommandList::handle() const {
  return list_ != nullptr ? reinterpret_cast<uintptr_t>(list_) : stand_in_->handle();
}

void NativeComCommandList::execute() {
  if (list_ == nullptr) return;
  const bool ran = SUCCEEDED(list_->Close()) && real_->execute_and_wait(list_);
  // Open again for the next recording, whether or not this one ran.
  const bool reopened = SUCCEEDED(allocator_->Reset()) && SUCCEEDED(list_->Reset(allocator_, nullptr));
  if (!ran || !reopened) failed_executions_++;
  if (ran) device_->copy_back_readback_buffers();
}

// ---- The members of the simulated objects that exist on Windows only -------------------------

void Device::rekey_timestamp_heap(uint64_t from, uint64_t to) {
  std::unique_lock<std::shared_mutex> g(lock_);
  auto node = timestamp_heaps_.extract(from);
  if (node.empty()) return;
  node.key() = to;
  timestamp_heaps_.insert(std::move(node));
}

uint64_t CommandQueue::get_native() const {
  RealD3D12* real = device_->native_com().real();
  return real != nullptr ? reinterpret_cast<uintptr_t>(real->queue()) : 0;
}

uint64_t CommandQueue::get_timestamp_frequency() const {
  RealD3D12* real = device_->native_com().real();
  return real != nullptr ? real->timestamp_frequency() : timestamp_frequency;
}

}  // namespace sim
