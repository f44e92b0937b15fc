// Device removal in the simulated host: fences that jump to the largest value when the device is
// removed, DRED's answers after removal, and the DRED settings that the simulated "d3d12.dll"
// hands out.
#include "sim/host/sim_device_removal.hpp"

#include "sim/host/sim_device.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {
namespace {

constexpr int32_t e_pointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t e_nointerface = static_cast<int32_t>(0x80004002u);
constexpr int32_t unsupported = static_cast<int32_t>(0x887A0004u);    // DXGI_ERROR_UNSUPPORTED
constexpr int32_t not_available = static_cast<int32_t>(0x887A0022u);  // DXGI_ERROR_NOT_CURRENTLY_AVAILABLE

bool forced_on(int32_t enablement) { return enablement == d3d12_native::dred_enablement_forced_on; }

}  // namespace

DredAtCreation dred_for_new_device(const Host* host) {
  if (host == nullptr) return {};
  return {forced_on(host->dred.auto_breadcrumbs.load()), forced_on(host->dred.page_faults.load())};
}

int32_t Host::get_debug_interface(const host::guid* iid, void** out) {
  if (out == nullptr) return e_pointer;
  *out = nullptr;
  if (iid == nullptr || !(*iid == d3d12_native::sim_dred_settings_iid) || !dred.offered.load()) return e_nointerface;
  dred.handed_out++;
  *out = static_cast<d3d12_native::sim_dred_settings*>(&dred);
  return 0;
}

bool Device::create_fence(uint64_t* fence) {
  if (fail_fences.load()) return false;
  const uint64_t h = new_handle();
  std::lock_guard<std::mutex> g(removal_lock_);
  fences_[h].value = removed_reason_.load() < 0 ? UINT64_MAX : 0;
  *fence = h;
  return true;
}

bool Device::set_fence_event(uint64_t fence, uint64_t value, void (*on_reached)(void*), void* event) {
  {
    std::lock_guard<std::mutex> g(removal_lock_);
    auto it = fences_.find(fence);
    if (it == fences_.end() || on_reached == nullptr) return false;
    if (it->second.value < value) {
      it->second.pending.push_back({value, on_reached, event});
      return true;
    }
  }
  on_reached(event);  // reached already: signalled at once, as Direct3D 12 does
  return true;
}

void Device::destroy_fence(uint64_t fence) {
  std::lock_guard<std::mutex> g(removal_lock_);
  fences_.erase(fence);
}

size_t Device::live_fences() const {
  std::lock_guard<std::mutex> g(removal_lock_);
  return fences_.size();
}

void Device::remove(int32_t reason, const d3d12_native::dred_output& dred) {
  std::vector<FenceEvent> due;
  {
    std::lock_guard<std::mutex> g(removal_lock_);
    dred_ = dred;
    removed_reason_.store(reason);
    for (auto& [handle, f] : fences_) {
      f.value = UINT64_MAX;
      due.insert(due.end(), f.pending.begin(), f.pending.end());
      f.pending.clear();
    }
  }
  // Signalled outside the lock: a waiting thread may ask the device at once.
  for (const FenceEvent& e : due) e.signal(e.event);
}

bool Device::read_dred(d3d12_native::dred_output* out) const {
  const DredAtCreation on = dred_at_creation_;
  if (!on.breadcrumbs && !on.page_faults) return false;  // no DRED interface on this device
  std::lock_guard<std::mutex> g(removal_lock_);
  *out = dred_;
  if (removed_reason_.load() >= 0) {
    *out = {};
    out->breadcrumbs_result = not_available;
    out->page_fault_result = not_available;
    return true;
  }
  if (!on.breadcrumbs) {
    out->breadcrumbs_result = unsupported;
    out->lists.clear();
  }
  if (!on.page_faults) {
    out->page_fault_result = unsupported;
    out->page_fault_address = 0;
    out->existing.clear();
    out->recently_freed.clear();
  }
  return true;
}

}  // namespace sim
