// The simulated "d3d12.dll": a module by that name that the simulated game loads
// (Host::load_d3d12_module), so that the add-on finds it among the process's loaded modules as it
// finds the system's. Its D3D12GetDebugInterface answers for the current host.
#include "sim/host/sim_host.hpp"

extern "C" __attribute__((visibility("default"))) int32_t D3D12GetDebugInterface(const host::guid* iid, void** out) {
  sim::Host* h = sim::Host::current();
  if (h == nullptr) {
    if (out != nullptr) *out = nullptr;
    return static_cast<int32_t>(0x80004005u);  // E_FAIL
  }
  return h->get_debug_interface(iid, out);
}
