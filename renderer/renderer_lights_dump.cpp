#include "renderer/renderer_lights_dump.hpp"

#include <mutex>

#include "core/core_addon.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_resources.hpp"

namespace renderer {
namespace {

constexpr uint32_t unordered_access = host::usage::unordered_access;
constexpr uint32_t copy_source = host::usage::copy_source;

void push_one(host::command_list* list, host::pipeline_layout layout, uint32_t param, host::descriptor_type type,
              const void* descriptor) {
  host::descriptor_table_update update;
  update.count = 1;
  update.type = type;
  update.descriptors = descriptor;
  list->push_descriptors(host::stage::compute, layout, param, update);
}

}  // namespace

bool RecordLightsDump(host::command_list* list, host::buffer_range lighting) {
  host::device* device = list == nullptr ? nullptr : list->get_device();
  if (device == nullptr || lighting.buffer.handle == 0) return false;
  Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.copy_globals_pipeline.handle == 0 || r.light_layout.handle == 0) return false;
  if (!EnsureLightsDump_locked(device)) return false;

  const host::resource_desc game = device->resource_desc_of(lighting.buffer);
  const uint64_t size = game.type == host::resource_type::buffer ? game.buffer.size : 0;
  list->bind_pipeline(host::pipeline_stage::compute_shader, r.copy_globals_pipeline);
  for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
    const uint64_t offset = lighting.offset + uint64_t{globals_copy_size} * i;
    if (size < offset || size - offset < globals_copy_size) break;  // the buffer ends before this block
    const host::buffer_range block{lighting.buffer, offset, globals_copy_size};
    push_one(list, r.light_layout, param_game_globals, host::descriptor_type::constant_buffer, &block);
    push_one(list, r.light_layout, param_globals_out, host::descriptor_type::buffer_unordered_access_view,
             &r.lights_dump[i].view);
    list->dispatch(6, 1, 1);
  }

  ReadbackRing& ring = r.lights_dump_ring;
  const uint64_t slot = uint64_t{NextRingSlot(ring)} * lights_dump_size;
  for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
    const host::resource b = r.lights_dump[i].buffer;
    list->barrier(1, &b, &unordered_access, &copy_source);
    list->copy_buffer_region(b, 0, ring.buffer, slot + uint64_t{globals_copy_size} * i, globals_copy_size);
    list->barrier(1, &b, &copy_source, &unordered_access);
  }
  CountRingCopy_locked(ring);
  return true;
}

bool ReadBackLightsDump(host::device* device, void* destination) {
  if (device == nullptr) return false;
  Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  return ReadNewestSlot_locked(device, r.lights_dump_ring, destination, lights_dump_size);
}

}  // namespace renderer
