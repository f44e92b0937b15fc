// Windows only: a real Direct3D 12 device for the simulated host, so that the add-on's native calls
// reach an implementation (the system's d3d12.dll; under Wine, Wine's on Mesa's lavapipe). The
// host gives it to the Direct3D 12 devices it makes once a test asks (Host::use_real_d3d12); see
// sim/host/sim_native_win32.hpp for what then becomes real.
//
// Contract:
// - open() loads "d3d12.dll" the way a game does (so DRED finds it among the loaded modules),
//   makes a device on the default adapter, a direct queue and a fence. It answers null, with the
//   reason in words, when any of that fails: under Wine without an X display D3D12CreateDevice
//   fails with 0x887A0004, and the reason says to run under xvfb-run.
// - execute_and_wait runs one closed command list on the queue and returns when the GPU has
//   finished it, so the list and its allocator can be reset at once and what it wrote into
//   read-back memory can be read.
// - Any thread may call any member; submissions are serialised.
//
// Pitfalls:
// - The objects handed out (device, queue) belong to this record; callers never release them.
// - d3d12.dll stays loaded for the process's life once opened: the runtime's own threads may
//   outlive its last device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ID3D12CommandList;
struct ID3D12CommandQueue;
struct ID3D12Device;
struct ID3D12Fence;
struct ID3D12Resource;

namespace sim {

class RealD3D12 {
 public:
  static std::shared_ptr<RealD3D12> open(std::string* why);
  ~RealD3D12();
  RealD3D12(const RealD3D12&) = delete;
  RealD3D12& operator=(const RealD3D12&) = delete;

  ID3D12Device* device() const { return device_; }
  ID3D12CommandQueue* queue() const { return queue_; }
  uint64_t timestamp_frequency() const { return timestamp_frequency_; }

  bool execute_and_wait(ID3D12CommandList* list);

  // A committed buffer of `size` bytes in read-back memory (D3D12_HEAP_TYPE_READBACK), in the
  // copy-destination state that memory requires; null on failure. The caller releases it.
  ID3D12Resource* create_readback_buffer(uint64_t size);
  // Copies `size` bytes from the start of a read-back buffer; false when it cannot be mapped.
  static bool read_buffer(ID3D12Resource* buffer, void* out, uint64_t size);

 private:
  RealD3D12() = default;
  ID3D12Device* device_ = nullptr;       // the device
  ID3D12CommandQueue* queue_ = nullptr;  // its direct queue
  uint64_t timestamp_frequency_ = 0;     // the queue's timestamp ticks per second
  std::mutex submit_lock_;               // guards fence_, event_ and fence_value_
  ID3D12Fence* fence_ = nullptr;         // signalled after each execution; guarded by submit_lock_
  void* event_ = nullptr;                // set when the fence reaches a value; guarded by submit_lock_
  uint64_t fence_value_ = 0;             // the last value signalled; guarded by submit_lock_
};

}  // namespace sim
