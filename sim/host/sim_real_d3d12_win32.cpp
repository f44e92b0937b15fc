/*
 * Opens the system's Direct3D 12 device with one direct queue and hands it to the simulated host
 * through Host::use_real_d3d12. Opening stops at the first step that fails and puts the reason in
 * words. Each submission then takes the next fence value and blocks until the queue's fence
 * reaches it. Read-back buffers are created and copied out here too; a copy shows the GPU's
 * results only once the execution that wrote them has been waited for.
 */
#include "sim/host/sim_real_d3d12_win32.hpp"

#include <windows.h>

#include <d3d12.h>

#include <cstdio>
#include <cstring>

#include "sim/host/sim_host.hpp"

namespace sim {
namespace {

constexpr HRESULT dxgi_error_unsupported = static_cast<HRESULT>(0x887A0004);

std::string failure(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s failed with 0x%08lX", what, static_cast<unsigned long>(hr));
  std::string out = text;
  if (hr == dxgi_error_unsupported) out += " (under Wine its d3d12 needs an X display: run under xvfb-run -a)";
  return out;
}

}  // namespace

// `why` is written only on failure and must then point to a string. Once `real` exists, each early
// return drops its only owner, so the destructor releases whatever had been made by then.
std::shared_ptr<RealD3D12> RealD3D12::open(std::string* why) {
  HMODULE module = LoadLibraryW(L"d3d12.dll");
  if (module == nullptr) {
    *why = "d3d12.dll could not be loaded";
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, "D3D12CreateDevice");
  PFN_D3D12_CREATE_DEVICE create = nullptr;
  // GetProcAddress returns a generic function pointer, whose bits are copied into the typed one;
  // that needs both to have the same size.
  static_assert(sizeof(proc) == sizeof(create));
  if (proc != nullptr) std::memcpy(&create, &proc, sizeof(create));
  if (create == nullptr) {
    *why = "d3d12.dll has no D3D12CreateDevice";
    return nullptr;
  }

  std::shared_ptr<RealD3D12> real(new RealD3D12());
  HRESULT hr = create(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&real->device_));
  if (FAILED(hr) || real->device_ == nullptr) {
    *why = failure("D3D12CreateDevice", hr);
    return nullptr;
  }
  D3D12_COMMAND_QUEUE_DESC queue = {};
  queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  hr = real->device_->CreateCommandQueue(&queue, IID_PPV_ARGS(&real->queue_));
  if (FAILED(hr)) {
    *why = failure("CreateCommandQueue", hr);
    return nullptr;
  }
  UINT64 frequency = 0;
  hr = real->queue_->GetTimestampFrequency(&frequency);
  if (FAILED(hr) || frequency == 0) {
    *why = failure("GetTimestampFrequency", hr);
    return nullptr;
  }
  real->timestamp_frequency_ = frequency;
  hr = real->device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&real->fence_));
  if (FAILED(hr)) {
    *why = failure("CreateFence", hr);
    return nullptr;
  }
  // Auto-reset and initially unset: a satisfied wait clears it, so the next submission cannot wake
  // on this one's signal.
  real->event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (real->event_ == nullptr) {
    *why = "CreateEventW failed";
    return nullptr;
  }
  return real;
}

RealD3D12::~RealD3D12() {
  if (event_ != nullptr) CloseHandle(static_cast<HANDLE>(event_));
  if (fence_ != nullptr) fence_->Release();
  if (queue_ != nullptr) queue_->Release();
  if (device_ != nullptr) device_->Release();
}

bool RealD3D12::execute_and_wait(ID3D12CommandList* list) {
  std::lock_guard<std::mutex> g(submit_lock_);
  queue_->ExecuteCommandLists(1, &list);
  // The fence starts at 0, so the first submission signals 1 and the second 2. The value must keep
  // growing, since a repeated one would already count as reached.
  const uint64_t value = ++fence_value_;
  if (FAILED(queue_->Signal(fence_, value))) return false;
  // When the GPU is already done, returning before the event is armed leaves it unset for the next
  // submission.
  if (fence_->GetCompletedValue() >= value) return true;
  if (FAILED(fence_->SetEventOnCompletion(value, static_cast<HANDLE>(event_)))) return false;
  return WaitForSingleObject(static_cast<HANDLE>(event_), INFINITE) == WAIT_OBJECT_0;
}

ID3D12Resource* RealD3D12::create_readback_buffer(uint64_t size) {
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_READBACK;
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  // Direct3D 12 accepts a buffer only with these fixed values and an unknown format, which the
  // zeroed description already holds.
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* buffer = nullptr;
  if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                              nullptr, IID_PPV_ARGS(&buffer))))
    return nullptr;
  return buffer;
}

bool RealD3D12::read_buffer(ID3D12Resource* buffer, void* out, uint64_t size) {
  const D3D12_RANGE read = {0, static_cast<SIZE_T>(size)};
  void* data = nullptr;
  if (FAILED(buffer->Map(0, &read, &data)) || data == nullptr) return false;
  std::memcpy(out, data, static_cast<size_t>(size));
  const D3D12_RANGE written = {0, 0};  // nothing written
  buffer->Unmap(0, &written);
  return true;
}

}  // namespace sim

namespace sim {

// The host's switch.
bool Host::use_real_d3d12(std::string* why) {
  // A failed open leaves the pointer null, so the next call tries again; once it is open, later
  // calls leave `why` untouched.
  if (real_d3d12_ == nullptr) real_d3d12_ = RealD3D12::open(why);
  return real_d3d12_ != nullptr;
}

}  // namespace sim
