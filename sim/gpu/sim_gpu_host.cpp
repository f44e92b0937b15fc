// The simulated host's part of the GPU backend: opening the Vulkan layer its devices run on.
#include "sim/gpu/sim_vulkan.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {

GpuOpened Host::open_gpu(std::string* why, bool validate) {
  if (vulkan_ != nullptr) return GpuOpened::ok;
  std::unique_ptr<gpu::Vulkan, VulkanDeleter> vulkan(new gpu::Vulkan());
  switch (vulkan->open(why, validate)) {
    case gpu::Vulkan::Opened::ok:
      vulkan_ = std::move(vulkan);
      return GpuOpened::ok;
    case gpu::Vulkan::Opened::no_device:
      return GpuOpened::no_device;
    case gpu::Vulkan::Opened::failed:
      break;
  }
  return GpuOpened::failed;
}

void Host::VulkanDeleter::operator()(gpu::Vulkan* vulkan) const { delete vulkan; }

}  // namespace sim
