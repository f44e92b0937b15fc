// What the injection point does with the inputs besides the render: the checks of what the light
// assumes of them (made again only when they change), and, while a capture waits, the game's rows
// handed to the renderer's copy.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/base_timing.hpp"
#include "frame/frame_checks.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_module.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

constexpr uint32_t lighting_rows_most = 3520;  // the game's lighting constants: 56,320 bytes

uint64_t fnv(const void* data, size_t size, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

uint32_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

bool finite_row(const float4& r) {
  return (bits(r.x) & 0x7f800000u) != 0x7f800000u && (bits(r.y) & 0x7f800000u) != 0x7f800000u &&
         (bits(r.z) & 0x7f800000u) != 0x7f800000u && (bits(r.w) & 0x7f800000u) != 0x7f800000u;
}

// The light takes its fog from the game's b12 as FogFromGlobals decides it.
bool fog_from_game(const FrameData& data) {
  if (!settings::settings().FollowWeather || !data.globals_valid) return false;
  for (uint32_t r = 39; r <= 50; ++r)
    if (!finite_row(data.globals[r])) return false;
  return true;
}

// The lights in the game's list, at most 342 and as many as the rows hold.
uint32_t light_count(const MappedLighting& rows) {
  if (rows.rows() == nullptr || rows.row_count() <= light_count_row) return 0;
  uint32_t count = std::min(bits(rows.rows()[light_count_row].y), checked_lights_most);
  while (count > 0 && first_light_row + size_t{rows_a_light} * count > rows.row_count()) --count;
  return count;
}

}  // namespace

MappedLighting::MappedLighting(host::device* device, const host::buffer_range& lighting) {
  if (device == nullptr || lighting.buffer.handle == 0) return;
  const host::resource_desc d = device->resource_desc_of(lighting.buffer);
  if (d.type != host::resource_type::buffer ||
      (d.heap != host::memory_heap::upload && d.heap != host::memory_heap::gpu_upload) ||
      d.buffer.size <= lighting.offset)
    return;
  uint64_t bytes = std::min<uint64_t>(d.buffer.size - lighting.offset, uint64_t{lighting_rows_most} * 16);
  if (lighting.size != UINT64_MAX) bytes = std::min(bytes, lighting.size);
  bytes -= bytes % 16;
  void* data = nullptr;
  if (bytes == 0 ||
      !device->map_buffer_region(lighting.buffer, lighting.offset, bytes, host::map_access::read_only, &data))
    return;
  device_ = device;
  buffer_ = lighting.buffer;
  if (data == nullptr) return;  // mapped without memory: let go in the destructor
  rows_ = static_cast<const float4*>(data);
  row_count_ = static_cast<size_t>(bytes / 16);
}

MappedLighting::~MappedLighting() {
  if (device_ != nullptr) device_->unmap_buffer_region(buffer_);
}

bool inputs_pass_checks(host::device* device, const FrameData& data, const renderer::LightInputs& in,
                        const MappedLighting& rows) {
  CheckedInputs c;
  std::memcpy(c.cascades, data.cascades, sizeof(c.cascades));
  for (int k = 0; k < 4; ++k) c.cascade_seen[k] = data.cascade_frame[k] != 0 ? 1u : 0u;
  std::memcpy(c.view, &data.view_b1[45], sizeof(c.view));
  c.camera = data.view_b1[36];
  c.fog_from_game = fog_from_game(data) ? 1u : 0u;
  if (c.fog_from_game != 0) std::memcpy(c.fog, &data.globals[39], sizeof(c.fog));
  if (in.atlas.handle != 0) {
    const host::resource_desc d = device->resource_desc_of(in.atlas);
    c.atlas_read = 1;
    c.atlas_width = d.texture.width;
    c.atlas_height = d.texture.height;
    c.atlas_layers = d.texture.depth_or_layers;
  }
  if (in.cubes.handle != 0) {
    c.cubes_read = 1;
    c.cube_layers = device->resource_desc_of(in.cubes).texture.depth_or_layers;
  }
  uint64_t hash = fnv(&c, sizeof(c), 0xcbf29ce484222325ull);
  const bool lights_read = c.atlas_read != 0 || c.cubes_read != 0;
  const float4* lighting = lights_read ? rows.rows() : nullptr;
  if (lighting != nullptr) {
    hash = fnv(&lighting[light_count_row], sizeof(float4), hash);
    const uint32_t count = light_count(rows);
    for (uint32_t l = 0; l < count; ++l) {
      const float4* light = lighting + first_light_row + size_t{rows_a_light} * l;
      hash = fnv(&light[3], sizeof(float4), hash);      // its flags (a spot light)
      hash = fnv(&light[5], 4 * sizeof(float4), hash);  // its shadows: kinds, cube, atlas places
    }
  }

  ChecksState& s = frame_state().checks;
  CheckOutcome outcome;
  {
    auto guard = base::lock_counted(s.lock);
    if (!s.checked || s.inputs_hash != hash) {
      s.outcome = check_light_inputs(c, lighting, lighting != nullptr ? rows.row_count() : 0);
      s.inputs_hash = hash;
      s.checked = true;
    }
    outcome = s.outcome;
  }
  if (outcome.passed) return true;
  InjectionState& inj = frame_state().injection;
  auto guard = base::lock_counted(inj.lock);
  inj.light_status.set(outcome.text.c_str());
  return false;
}

void keep_rows_for_capture(const FrameData& data, const InjectionContext& ctx, const MappedLighting& rows,
                           uint64_t frame, uint64_t time_ms, uint32_t game_depth_format, renderer::KeptGameRows* out) {
  static_assert(sizeof(out->b0) == sizeof(data.view_b0) && sizeof(out->b1) == sizeof(data.view_b1));
  static_assert(sizeof(out->cascades) == sizeof(data.cascades));
  std::memcpy(out->b0, data.view_b0, sizeof(out->b0));
  std::memcpy(out->b1, data.view_b1, sizeof(out->b1));
  std::memcpy(out->cascades, data.cascades, sizeof(out->cascades));
  std::copy(std::begin(data.cascade_frame), std::end(data.cascade_frame), out->cascade_frame);
  std::copy(std::begin(data.view_rect), std::end(data.view_rect), out->view_rect);
  out->frame = frame;
  out->time_ms = time_ms;
  out->game_depth_format = game_depth_format;
  out->image_state = ctx.image_state;
  out->shadow_state = ctx.shadow_state;
  out->cubes_in_use.clear();
  // The cubes the game's lights use (a light's row 6: x above 0, y which), when its list is readable.
  out->cubes_known = rows.rows() != nullptr;
  const uint32_t count = light_count(rows);
  for (uint32_t l = 0; l < count; ++l) {
    const float4* light = rows.rows() + first_light_row + size_t{rows_a_light} * l;
    if ((bits(light[3].w) & 1u) != 0 || !(light[6].x > 0.0f)) continue;  // spot lights have no cube shadows
    const uint32_t cube = bits(light[6].y);
    if (cube < 256 && std::find(out->cubes_in_use.begin(), out->cubes_in_use.end(), cube) == out->cubes_in_use.end())
      out->cubes_in_use.push_back(cube);
  }
  std::sort(out->cubes_in_use.begin(), out->cubes_in_use.end());
}

}  // namespace frame
