// A simulated host built without Vulkan (the Windows test build) has no GPU backend: open_gpu
// finds no device and every device stays on the CPU, as on a machine without a Vulkan driver.
#include "sim/host/sim_gpu_device.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {

GpuOpened Host::open_gpu(std::string* why, bool) {
  *why = "this simulated host is built without its GPU backend";
  return GpuOpened::no_device;
}

void Host::VulkanDeleter::operator()(gpu::Vulkan*) const {}  // never given one

std::unique_ptr<GpuDevice> make_gpu_device(gpu::Vulkan*) { return nullptr; }

}  // namespace sim
