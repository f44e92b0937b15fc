// Windows only: the native side of the simulated Direct3D 12 objects, as the add-on's Win32 native
// layer reaches them: COM objects (a pointer to a table of functions that take the object first),
// in the interfaces' documented method order.
//
// Two kinds, chosen per device when it is made:
// - Stand-ins (the default) answer from the simulation, so the add-on behaves as on Linux: the
//   device answers its removal reason and D3D12_OPTIONS' typed unordered-access loads
//   (Device::typed_uav_loads), and makes timestamp heaps (Device::create_timestamp_heap, the
//   stand-in's address becoming the heap's handle); a descriptor heap made by the game
//   answers its size; a command list keeps its queries with its other commands. Every other
//   method answers E_NOTIMPL (or does nothing).
// - Once the host has a real device (Host::use_real_d3d12), the native handles are real objects:
//   the ID3D12Device, the ID3D12DescriptorHeap of every heap the game makes (its address is the
//   heap's handle, as the host hands it out), an ID3D12GraphicsCommandList behind every command
//   list (the add-on's queries go there, and executing the list runs it on the real queue and
//   waits), and a real buffer behind every buffer made in GPU-to-CPU memory (its address is the
//   handle; after each execution the device copies what the GPU wrote into the simulated bytes,
//   which map_buffer_region and read_buffer answer).
//
// Pitfalls:
// - Native objects live until their device (or list) goes, also after the add-on released them
//   or the game destroyed the resource, so no address is ever handed out twice.
// - With a real device, what the simulation controls natively (removal, failing timestamp heaps,
//   the simulated GPU's timestamps) does not reach the add-on: that device is healthy and its
//   timestamps are the GPU's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/host/sim_real_d3d12_win32.hpp"

struct ID3D12CommandAllocator;
struct ID3D12DescriptorHeap;
struct ID3D12GraphicsCommandList;

namespace sim {

class CommandList;
class Device;

struct NativeStandIn;  // one stand-in object (sim/host/sim_native_win32.cpp)

// A device's native side; the device's member, made with it.
class NativeComDevice {
 public:
  explicit NativeComDevice(Device* owner);  // real when the owner's host has a real device
  ~NativeComDevice();
  NativeComDevice(const NativeComDevice&) = delete;
  NativeComDevice& operator=(const NativeComDevice&) = delete;

  uint64_t handle() const;                         // the device's native handle
  RealD3D12* real() const { return real_.get(); }  // null for a stand-in device
  const std::shared_ptr<RealD3D12>& real_shared() const { return real_; }

  // The handle of a new descriptor heap: a real CBV/SRV/UAV heap of that size, or a stand-in that
  // answers it (also on a real device for 0 descriptors, a size Direct3D 12 has no heap of).
  uint64_t make_descriptor_heap(uint32_t descriptors);
  // On a real device, a real read-back buffer of `size` bytes for a resource made in GPU-to-CPU
  // memory: true with its handle, or false when it cannot be made. Without a real device: true,
  // and `handle` is left as it is.
  bool place_readback_buffer(uint64_t size, uint64_t* handle);
  // After an execution on the real queue: the real read-back buffers' bytes into the simulated ones.
  void copy_back_readback_buffers();

  Device* owner() const { return owner_; }
  // A new stand-in with this table, kept until the device goes (for the stand-ins' own use).
  NativeStandIn* add_stand_in(const void* const* table);

 private:
  struct Readback {
    uint64_t handle;         // the resource's handle: the buffer's address
    ID3D12Resource* buffer;  // the real buffer
    uint64_t size;           // its size in bytes
  };
  Device* owner_;                                          // the device this is the native side of
  std::shared_ptr<RealD3D12> real_;                        // the real device, or null
  std::unique_ptr<NativeStandIn> device_stand_in_;         // the stand-in device (without a real one)
  std::mutex lock_;                                        // guards the three lists below
  std::vector<std::unique_ptr<NativeStandIn>> stand_ins_;  // heaps' stand-ins; guarded by lock_
  std::vector<ID3D12DescriptorHeap*> real_heaps_;          // real descriptor heaps; guarded by lock_
  std::vector<Readback> readbacks_;                        // real read-back buffers; guarded by lock_
};

// A command list's native side; the list's member, made with it.
class NativeComCommandList {
 public:
  NativeComCommandList(CommandList* owner, Device* device);  // real when the device is
  ~NativeComCommandList();
  NativeComCommandList(const NativeComCommandList&) = delete;
  NativeComCommandList& operator=(const NativeComCommandList&) = delete;

  uint64_t handle() const;  // the list's native handle
  // Runs the real list on the real queue and waits for it, then opens it again for recording; the
  // device's read-back buffers then hold what it wrote. Nothing to do for a stand-in list.
  void execute();
  uint32_t failed_executions() const { return failed_executions_.load(); }

 private:
  std::unique_ptr<NativeStandIn> stand_in_;      // the stand-in list (without a real device)
  std::shared_ptr<RealD3D12> real_;              // the real device, or null
  NativeComDevice* device_;                      // the device's native side
  ID3D12CommandAllocator* allocator_ = nullptr;  // the real list's allocator
  ID3D12GraphicsCommandList* list_ = nullptr;    // the real list, open for recording
  std::atomic<uint32_t> failed_executions_{0};   // executions the real queue refused
};

}  // namespace sim
