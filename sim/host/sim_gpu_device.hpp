// The simulated device's GPU backend, as the Device calls it: the device's resources, views,
// pipelines, layouts and timestamp heaps as Vulkan objects on the host's Vulkan layer
// (sim/gpu/sim_vulkan.hpp), and command lists executed on it. The Device keeps its own records as
// ever and calls in here by handle. The implementation is sim/gpu/sim_gpu_backend.hpp's; a
// simulated host built without Vulkan (the Windows test build) has no backend
// (sim/gpu/sim_gpu_none.cpp).
//
// What each thing becomes:
// - A buffer: a Vulkan buffer of every usage in host-visible memory, mapped for its life (so
//   map_buffer_region works for every buffer, as on the CPU device). Zeroed, or the initial data.
// - A texture (2D, one sample): a Vulkan image of the format sim_gpu_translate.cpp gives, zeroed.
//   Typeless and depth formats make mutable-format images, so views may read them in any format
//   of the same size (R16_TYPELESS as R16_FLOAT or R16_UNORM). Depth formats are colour images
//   (D32_FLOAT is R32_SFLOAT): the game's draws are not rasterised, its depth is written with
//   write_texture and read through R32_FLOAT views. 24-bit depth has no such form and is refused.
//   A square texture of six layers or more can also be viewed as cubes.
// - A view for shaders (usage shader resource or unordered access): an image view, or for a
//   buffer (raw R32_TYPELESS or structured) a storage-buffer range. Render-target and
//   depth-stencil views have no Vulkan object: nothing is rasterised.
// - A layout of push parameters only (push descriptors, pushed ranges, push constants) visible
//   to the compute stage: one push-descriptor set, register n of a kind at binding base + n
//   (b at 0, t at 16, u at 32, as the Linux compiler maps them), and push-constant ranges in
//   parameter order. Any other layout (the game's tables) has no Vulkan form and runs nothing.
// - A compute pipeline of SPIR-V with such a layout: its module, and Vulkan pipelines made at
//   the first dispatch of each set of storage-image formats bound (the module's storage images
//   retyped to the views' formats). Other pipelines (the game's, of made-up bytecode) run nothing.
// - A timestamp heap: a Vulkan query pool of timestamps; ticks are the device's, and
//   timestamp_frequency() says how many make a second.
//
// Contract:
// - Every member function may be called from any thread; one lock guards the records, and an
//   execution holds it from the first command to the device's completion.
// - Failures are answered as the host answers them (false, nothing made); what went wrong while
//   executing goes to errors(), never to the caller.
// - Pitfall: states are per resource, not per subresource, as the host's barriers are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_api.hpp"

namespace gpu {
class Vulkan;
}

namespace sim {

struct Command;

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  // ---- Objects, by the Device's handles ----
  virtual bool create_resource(uint64_t handle, const host::resource_desc& desc, const host::subresource_data* initial,
                               uint32_t state) = 0;
  virtual void destroy_resource(uint64_t handle) = 0;
  // A buffer's mapped bytes and their count; false for a texture or an unknown handle.
  virtual bool buffer_bytes(uint64_t handle, uint8_t** data, size_t* size) = 0;
  virtual bool create_view(uint64_t handle, uint64_t resource, uint32_t usage,
                           const host::resource_view_desc& desc) = 0;
  virtual void destroy_view(uint64_t handle) = 0;
  virtual bool create_layout(uint64_t handle, uint32_t count, const host::pipeline_layout_param* params) = 0;
  virtual void destroy_layout(uint64_t handle) = 0;
  virtual bool create_pipeline(uint64_t handle, uint64_t layout, uint32_t count,
                               const host::pipeline_subobject* subobjects) = 0;
  virtual void destroy_pipeline(uint64_t handle) = 0;
  virtual bool create_timestamp_heap(uint64_t handle, uint32_t count) = 0;
  virtual void destroy_timestamp_heap(uint64_t handle) = 0;

  // ---- Texture contents (the Device has checked the subresource and the size) ----
  virtual bool write_subresource(uint64_t resource, uint32_t subresource, const void* data, size_t bytes) = 0;
  virtual std::vector<uint8_t> read_subresource(uint64_t resource, uint32_t subresource) = 0;

  // ---- Execution ----
  // Runs what a list recorded, in order, and waits for the device: barriers (with the layouts
  // their states imply), the add-on's binds, pushes and dispatches, every copy, timestamps and
  // their resolve, debug events as labels. The game's draws and dispatches are not run (its
  // images' contents are written directly); its binds and pushes count for the bound state.
  virtual void execute(const std::vector<Command>& commands) = 0;
  // Ticks of the timestamps per second.
  virtual uint64_t timestamp_frequency() const = 0;
  // What went wrong, in order: Vulkan failures, commands that could not run and why, states that
  // did not fit (a barrier's old state, a view read or written, a copy's ends).
  virtual std::vector<std::string> errors() const = 0;
  // The Vulkan validation layer's messages so far (the host's one layer: every device's).
  virtual std::vector<std::string> validation_messages() const = 0;
};

// The backend of a device on `vulkan`; null where the simulated host has no GPU backend.
std::unique_ptr<GpuDevice> make_gpu_device(gpu::Vulkan* vulkan);

}  // namespace sim
