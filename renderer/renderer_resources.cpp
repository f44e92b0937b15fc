#include "renderer/renderer_resources.hpp"

#include <cstring>
#include <vector>

#include "base/base_host.hpp"
#include "platform/d3d12_native.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {
namespace {

// A buffer of `size` bytes; false (and none) when the host refuses.
bool create_buffer(host::device* device, uint64_t size, host::memory_heap heap, uint32_t usage, uint32_t state,
                   host::resource* out) {
  host::resource_desc desc;
  desc.type = host::resource_type::buffer;
  desc.buffer = {size, 0};
  desc.heap = heap;
  desc.usage = usage;
  host::resource made;
  if (!device->create_resource(desc, nullptr, state, &made, nullptr) || made.handle == 0) return false;
  *out = made;
  return true;
}

// A GPU-only buffer in unordered access with its raw view (R32_TYPELESS, size / 4 elements).
bool create_raw_buffer(host::device* device, uint64_t size, uint32_t usage, RawBuffer* out) {
  host::resource buffer;
  if (!create_buffer(device, size, host::memory_heap::gpu_only, usage, host::usage::unordered_access, &buffer))
    return false;
  host::resource_view_desc desc;
  desc.type = host::resource_view_type::buffer;
  desc.format = host::fmt::r32_typeless;
  desc.buffer = {0, size};
  host::resource_view view;
  if (!device->create_resource_view(buffer, host::usage::unordered_access, desc, &view) || view.handle == 0) {
    device->destroy_resource(buffer);  // no command list has seen it
    return false;
  }
  *out = {buffer, view};
  return true;
}

// A 2D light texture in unordered access, with its two views of one level and one layer.
bool create_light_texture(host::device* device, uint32_t width, uint32_t height, uint32_t format, LightTexture* out) {
  host::resource_desc desc;
  desc.type = host::resource_type::texture_2d;
  desc.texture = {width, height, 1, 1, format, 1};
  desc.heap = host::memory_heap::gpu_only;
  desc.usage = host::usage::shader_resource | host::usage::unordered_access;
  if (!device->create_resource(desc, nullptr, host::usage::unordered_access, &out->texture, nullptr) ||
      out->texture.handle == 0)
    return false;
  host::resource_view_desc view;
  view.type = host::resource_view_type::texture_2d;
  view.format = format;
  view.texture = {0, 1, 0, 1};
  if (!device->create_resource_view(out->texture, host::usage::shader_resource, view, &out->srv) ||
      out->srv.handle == 0)
    return false;
  return device->create_resource_view(out->texture, host::usage::unordered_access, view, &out->uav) &&
         out->uav.handle != 0;
}

// A 1x1 RGBA16F texture made in `state`; false (and none) when the host refuses.
bool create_stand_by_texture(host::device* device, uint32_t usage, uint32_t state, host::resource* out) {
  host::resource_desc desc;
  desc.type = host::resource_type::texture_2d;
  desc.texture = {1, 1, 1, 1, host::fmt::r16g16b16a16_float, 1};
  desc.heap = host::memory_heap::gpu_only;
  desc.usage = usage;
  host::resource made;
  if (!device->create_resource(desc, nullptr, state, &made, nullptr) || made.handle == 0) return false;
  *out = made;
  return true;
}

// A view of one level and one layer of a stand-by texture; none when the host refuses.
host::resource_view stand_by_view(host::device* device, host::resource texture, uint32_t usage,
                                  host::resource_view_type type) {
  host::resource_view_desc desc;
  desc.type = type;
  desc.format = host::fmt::r16g16b16a16_float;
  desc.texture = {0, 1, 0, 1};
  host::resource_view view;
  if (!device->create_resource_view(texture, usage, desc, &view)) return {};
  return view;
}

// The stand-by constant buffer, made with zeros as its initial data (no map: it cannot be left
// half made).
bool create_stand_by_constants(host::device* device, host::resource* out) {
  const std::vector<uint8_t> zeros(stand_by_constants_size, 0);
  host::subresource_data initial;
  initial.data = zeros.data();
  initial.row_pitch = initial.slice_pitch = stand_by_constants_size;
  host::resource_desc desc;
  desc.type = host::resource_type::buffer;
  desc.buffer = {stand_by_constants_size, 0};
  desc.heap = host::memory_heap::cpu_to_gpu;
  desc.usage = host::usage::constant_buffer;
  host::resource made;
  if (!device->create_resource(desc, &initial, host::usage::cpu_access, &made, nullptr) || made.handle == 0)
    return false;
  *out = made;
  return true;
}

// A stand-by texture and its views: all of them, or none (what was made is destroyed again).
bool create_stand_by_texture_views(host::device* device, StandBys& s) {
  using host::resource_view_type;
  if (!create_stand_by_texture(device, host::usage::shader_resource, host::usage::shader_resource, &s.texture))
    return false;
  s.texture_view = stand_by_view(device, s.texture, host::usage::shader_resource, resource_view_type::texture_2d);
  s.texture_array_view =
      stand_by_view(device, s.texture, host::usage::shader_resource, resource_view_type::texture_2d_array);
  if (s.texture_view.handle != 0 && s.texture_array_view.handle != 0) return true;
  if (s.texture_view.handle != 0) device->destroy_resource_view(s.texture_view);
  if (s.texture_array_view.handle != 0) device->destroy_resource_view(s.texture_array_view);
  device->destroy_resource(s.texture);
  s.texture = {};
  s.texture_view = s.texture_array_view = {};
  return false;
}

bool create_stand_by_image(host::device* device, StandBys& s) {
  if (!create_stand_by_texture(device, host::usage::unordered_access, host::usage::unordered_access, &s.image))
    return false;
  s.image_view = stand_by_view(device, s.image, host::usage::unordered_access, host::resource_view_type::texture_2d);
  if (s.image_view.handle != 0) return true;
  device->destroy_resource(s.image);
  s.image = {};
  return false;
}

bool create_pair(host::device* device, uint32_t width, uint32_t height, uint32_t format, TexturePair& pair) {
  for (LightTexture& t : pair.member)
    if (!create_light_texture(device, width, height, format, &t)) return false;
  return true;
}

}  // namespace

bool EnsureLightTextures_renderer_locked(host::device* device, uint32_t image_width, uint32_t image_height,
                                         LightExtent light) {
  Renderer& r = renderer_state();
  if (r.constant_ring.handle == 0 &&
      !create_buffer(device, uint64_t{constant_slot_count} * constant_slot_size, host::memory_heap::cpu_to_gpu,
                     host::usage::constant_buffer, host::usage::cpu_access, &r.constant_ring))
    return false;

  const uint32_t light_width = light.width, light_height = light.height;
  if (r.scatter.member[0].texture.handle != 0 && r.light_width == light_width && r.light_height == light_height &&
      r.accumulation.member[0].texture.handle != 0 && r.image_width == image_width && r.image_height == image_height &&
      r.glow.member[0].texture.handle != 0)
    return true;

  r.last_rendered_frame = 0;  // the next render has no history
  RetireTexturePair_renderer_locked(r.scatter);
  RetireTexturePair_renderer_locked(r.accumulation);
  RetireTexturePair_renderer_locked(r.glow);
  base::logf(3, "Sunweft: light textures made for a %ux%u image", image_width, image_height);
  r.light_width = r.light_height = r.image_width = r.image_height = 0;

  if (!create_pair(device, light_width, light_height, scatter_format, r.scatter) ||
      !create_pair(device, image_width, image_height, accumulation_format, r.accumulation) ||
      !create_pair(device, image_width, image_height, glow_format, r.glow))
    return false;
  r.light_width = light_width;
  r.light_height = light_height;
  r.image_width = image_width;
  r.image_height = image_height;
  return true;
}

bool EnsureHazeSumBuffers_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  if (r.haze_sums.buffer.handle == 0 &&
      !create_raw_buffer(device, haze_sums_size,
                         host::usage::copy_source | host::usage::copy_dest | host::usage::unordered_access,
                         &r.haze_sums))
    return false;
  if (r.zero_buffer.handle == 0) {
    if (!create_buffer(device, haze_sums_size, host::memory_heap::cpu_to_gpu, host::usage::copy_source,
                       host::usage::cpu_access, &r.zero_buffer))
      return false;
    void* data = nullptr;
    if (!device->map_buffer_region(r.zero_buffer, 0, haze_sums_size, host::map_access::write_only, &data) ||
        data == nullptr) {
      device->destroy_resource(r.zero_buffer);  // never used: no command list has seen it
      r.zero_buffer = {};
      return false;
    }
    std::memset(data, 0, haze_sums_size);
    device->unmap_buffer_region(r.zero_buffer);
  }
  if (r.haze_sums_ring.buffer.handle == 0)
    create_ring_renderer_locked(device, r.haze_sums_ring, readback_ring_slots, haze_sums_size);
  return r.haze_sums_ring.buffer.handle != 0;
}

bool ensure_stand_bys_renderer_locked(host::device* device) {
  StandBys& s = renderer_state().stand_bys;
  if (s.constants.handle == 0 && !create_stand_by_constants(device, &s.constants)) return false;
  if (s.texture.handle == 0 && !create_stand_by_texture_views(device, s)) return false;
  if (s.image.handle == 0 && !create_stand_by_image(device, s)) return false;
  return s.buffer.buffer.handle != 0 ||
         create_raw_buffer(device, stand_by_buffer_size, host::usage::unordered_access, &s.buffer);
}

PassBindings stand_by_bindings_renderer_locked() {
  const StandBys& s = renderer_state().stand_bys;
  const host::buffer_range zeros{s.constants, 0, stand_by_constants_size};
  const host::resource_view flat = s.texture_view, array = s.texture_array_view;
  PassBindings b;
  b.constants = b.game_globals = b.terrain_rows = zeros;
  // t1, t6 and t7 are texture arrays in the program, the others 2D textures.
  const host::resource_view textures[8] = {flat, array, flat, flat, flat, flat, array, array};
  for (int i = 0; i < 8; ++i) b.textures[i] = textures[i];
  b.outputs[0] = b.outputs[1] = b.glow_out = s.image_view;
  b.globals_out = s.buffer.view;
  return b;
}

void destroy_stand_bys_renderer_locked(host::device* device) {
  StandBys& s = renderer_state().stand_bys;
  for (host::resource_view v : {s.texture_view, s.texture_array_view, s.image_view})
    if (v.handle != 0) device->destroy_resource_view(v);
  for (host::resource r : {s.constants, s.texture, s.image})
    if (r.handle != 0) device->destroy_resource(r);
  destroy_raw_buffer_renderer_locked(device, s.buffer);
  s = {};
}

bool ensure_lights_buffer_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  if (r.lights_buffer.buffer.handle != 0) return true;
  r.lights_buffer_new = true;
  return create_raw_buffer(device, lights_buffer_size, host::usage::unordered_access, &r.lights_buffer);
}

bool ensure_globals_copy_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  if (r.globals_buffer.buffer.handle == 0 &&
      !create_raw_buffer(device, globals_copy_size, host::usage::copy_source | host::usage::unordered_access,
                         &r.globals_buffer))
    return false;
  if (r.globals_ring.buffer.handle == 0)
    create_ring_renderer_locked(device, r.globals_ring, readback_ring_slots, globals_copy_size);
  return r.globals_ring.buffer.handle != 0;
}

bool ensure_lights_dump_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  for (RawBuffer& b : r.lights_dump)
    if (b.buffer.handle == 0 &&
        !create_raw_buffer(device, globals_copy_size, host::usage::copy_source | host::usage::unordered_access, &b))
      return false;
  if (r.lights_dump_ring.buffer.handle == 0)
    create_ring_renderer_locked(device, r.lights_dump_ring, lights_dump_ring_slots, lights_dump_size);
  return r.lights_dump_ring.buffer.handle != 0;
}

bool ensure_timestamps_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  if (r.timestamp_heap == 0) {
    uint64_t heap = 0;
    if (d3d12_native::create_timestamp_heap(device, timestamp_count, &heap)) r.timestamp_heap = heap;
  }
  if (r.timestamp_ring.buffer.handle == 0)
    create_ring_renderer_locked(device, r.timestamp_ring, readback_ring_slots, timestamp_slot_size);
  return r.timestamp_heap != 0 && r.timestamp_ring.buffer.handle != 0;
}

void RetireTexturePair_renderer_locked(TexturePair& pair) {
  Renderer& r = renderer_state();
  for (LightTexture& t : pair.member) {
    if (t.texture.handle != 0 || t.srv.handle != 0 || t.uav.handle != 0)
      r.retired_textures.push_back({r.build_count, t.texture, t.srv, t.uav});
    t = {};
  }
}

bool create_ring_renderer_locked(host::device* device, ReadbackRing& ring, uint32_t slots, uint32_t slot_size) {
  ring = {};
  if (slots == 0 || slots > ring_slots_most) return false;
  if (!create_buffer(device, uint64_t{slots} * slot_size, host::memory_heap::gpu_to_cpu, host::usage::copy_dest,
                     host::usage::copy_dest, &ring.buffer))
    return false;
  ring.slot_count = slots;
  ring.slot_size = slot_size;
  return true;
}

void count_ring_copy_renderer_locked(ReadbackRing& ring) {
  const uint32_t slot = next_ring_slot(ring);
  ++ring.copies;
  ring.tags[slot] = ring.copies;
}

void destroy_raw_buffer_renderer_locked(host::device* device, RawBuffer& buffer) {
  if (buffer.view.handle != 0) device->destroy_resource_view(buffer.view);
  if (buffer.buffer.handle != 0) device->destroy_resource(buffer.buffer);
  buffer = {};
}

void destroy_ring_renderer_locked(host::device* device, ReadbackRing& ring) {
  if (ring.buffer.handle != 0) device->destroy_resource(ring.buffer);
  ring = {};
}

}  // namespace renderer
