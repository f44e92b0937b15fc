#include "renderer/renderer_lights_dump.hpp"

#include <mutex>

#include "renderer/renderer_build.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_recording.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {

static_assert(lights_dump_block_size * lights_dump_buffer_count == lights_dump_size);

bool RecordLightsDump(host::command_list* list, host::buffer_range lighting) {
  host::device* device = list == nullptr ? nullptr : list->get_device();
  if (device == nullptr || lighting.buffer.handle == 0) return false;
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.copy_globals_pipeline.handle == 0 || r.light_layout.handle == 0) return false;
  if (!ensure_lights_dump_renderer_locked(device) || !ensure_stand_bys_renderer_locked(device)) return false;

  const host::resource_desc game = device->resource_desc_of(lighting.buffer);
  const uint64_t size = game.type == host::resource_type::buffer ? game.buffer.size : 0;
  list->bind_pipeline(host::pipeline_stage::compute_shader, r.copy_globals_pipeline);
  for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
    const uint64_t offset = lighting.offset + uint64_t{lights_dump_block_size} * i;
    if (offset < lighting.offset || offset > size || size - offset < lights_dump_block_size) break;
    const host::buffer_range block{lighting.buffer, offset, lights_dump_block_size};
    if (i == 0) {  // every parameter, the stand-bys where the pass reads nothing; they persist
      PassBindings b = stand_by_bindings_renderer_locked();
      b.game_globals = block;
      b.globals_out = r.lights_dump[i].view;
      push_bindings(list, r.light_layout, b);
    } else {
      push_constants(list, r.light_layout, param_game_globals, block);
      push_views(list, r.light_layout, param_globals_out, host::descriptor_type::buffer_unordered_access_view, 1,
                 &r.lights_dump[i].view);
    }
    list->dispatch(6, 1, 1);
  }

  ReadbackRing& ring = r.lights_dump_ring;
  const uint64_t slot = uint64_t{next_ring_slot(ring)} * lights_dump_size;
  for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
    const host::resource buffer = r.lights_dump[i].buffer;
    transition(list, buffer, host::usage::unordered_access, host::usage::copy_source);
    list->copy_buffer_region(buffer, 0, ring.buffer, slot + uint64_t{lights_dump_block_size} * i,
                             lights_dump_block_size);
    transition(list, buffer, host::usage::copy_source, host::usage::unordered_access);
  }
  count_ring_copy_renderer_locked(ring);
  return true;
}

bool ReadBackLightsDump(host::device* device, void* destination, size_t size) {
  if (device == nullptr) return false;
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  return ReadNewestSlot_renderer_locked(device, r.lights_dump_ring, destination, size);
}

void forget_lights_dump_copies() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  r.lights_dump_ring.last_read = r.lights_dump_ring.copies;
}

}  // namespace renderer
