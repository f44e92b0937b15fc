// DRED and device removal in the simulated host: the DRED settings that the simulated
// "d3d12.dll" hands out (sim/modules/sim_d3d12_module.cpp), and what a device takes of them when it is
// created. Devices are removed on request (Device::remove) with the breadcrumbs and page-fault
// data a test or tool gives.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/d3d12_native.hpp"

namespace sim {

class Host;

// DRED's settings as the next device will see them, with what the add-on did to them.
class DredSettings final : public d3d12_native::sim_dred_settings {
 public:
  void set_auto_breadcrumbs_enablement(int32_t enablement) override { auto_breadcrumbs = enablement; }
  void set_page_fault_enablement(int32_t enablement) override { page_faults = enablement; }
  void release() override { releases++; }

  std::atomic<bool> offered{true};           // D3D12GetDebugInterface hands the interface out
  std::atomic<int32_t> auto_breadcrumbs{0};  // D3D12_DRED_ENABLEMENT last set (0: system-controlled)
  std::atomic<int32_t> page_faults{0};       // the same for page-fault reporting
  std::atomic<int> handed_out{0};            // interfaces handed out
  std::atomic<int> releases{0};              // release calls
};

// The DRED features forced on when a device was created.
struct DredAtCreation {
  bool breadcrumbs = false;  // auto-breadcrumbs
  bool page_faults = false;  // page-fault reporting
};
DredAtCreation dred_for_new_device(const Host* host);

}  // namespace sim
