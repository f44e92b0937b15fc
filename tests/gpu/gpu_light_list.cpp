#include "gpu/gpu_light_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gpu {
namespace {

constexpr uint32_t track_base = 1024, shadow_base = 3072, track_shadow_base = 4096, motion_base = 6144;

float bits_float(uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Words {
  const std::vector<uint8_t>& bytes;
  float f(uint32_t offset) const {
    float v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  uint32_t u(uint32_t offset) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  Vec3 v3(uint32_t offset) const { return {f(offset), f(offset + 4), f(offset + 8)}; }
  ShadowRecord shadow(uint32_t offset) const {
    ShadowRecord r;
    for (uint32_t k = 0; k < 4; ++k) {
      r.a[k] = u(offset + 4 * k);
      r.b[k] = u(offset + 16 + 4 * k);
    }
    return r;
  }
};

void put(std::vector<uint8_t>* bytes, uint32_t offset, float v) { std::memcpy(bytes->data() + offset, &v, 4); }
void put(std::vector<uint8_t>* bytes, uint32_t offset, uint32_t v) { std::memcpy(bytes->data() + offset, &v, 4); }
void put(std::vector<uint8_t>* bytes, uint32_t offset, Vec3 v) {
  put(bytes, offset, v.x);
  put(bytes, offset + 4, v.y);
  put(bytes, offset + 8, v.z);
}
void put(std::vector<uint8_t>* bytes, uint32_t offset, const ShadowRecord& r) {
  for (uint32_t k = 0; k < 4; ++k) {
    put(bytes, offset + 4 * k, r.a[k]);
    put(bytes, offset + 16 + 4 * k, r.b[k]);
  }
}

}  // namespace

std::vector<renderer::f4> lighting_rows(const std::vector<GameLight>& lights, int64_t count) {
  std::vector<renderer::f4> rows(lighting_row_count);
  rows[67].y = bits_float(static_cast<uint32_t>(count < 0 ? static_cast<int64_t>(lights.size()) : count));
  for (size_t l = 0; l < lights.size() && 98 + 10 * l + 9 < lighting_row_count; ++l) {
    const GameLight& g = lights[l];
    renderer::f4* r = &rows[98 + 10 * l];
    r[0] = row_of(g.position, g.radius);
    r[1] = row_of(g.position, g.radius);
    r[2] = {0.0f, 0.0f, -1.0f, 0.0f};
    r[3] = row_of(g.colour, bits_float(g.spot ? 1u : 0u));
    r[4] = {0.5f, 0.7f, 0.0f, 0.0f};
    r[5] = {0.0f, g.face_scale, g.atlas ? 1.0f : 0.0f, g.darkness};
    r[6] = {g.cube ? 1.0f : 0.0f, bits_float(g.which_cube), 0.0f, 0.0f};
    r[7] = {bits_float(g.places[0]), bits_float(g.places[1]), bits_float(g.places[2]), bits_float(g.places[3])};
    r[8] = {bits_float(g.places[4]), bits_float(g.places[5]), 0.0f, 0.0f};
  }
  return rows;
}

LightsBuffer LightsBuffer::decode(const std::vector<uint8_t>& bytes) {
  LightsBuffer out;
  if (bytes.size() < lights_buffer_bytes) return out;
  const Words w{bytes};
  for (uint32_t i = 0; i < picked_count; ++i) {
    PickedLight& p = out.picked[i];
    p.position = w.v3(32 * i);
    p.radius = w.f(32 * i + 12);
    p.glow = w.v3(32 * i + 16);
    p.shadow = w.shadow(shadow_base + 32 * i);
    p.motion = w.v3(motion_base + 16 * i);
  }
  for (uint32_t t = 0; t < tracked_count; ++t) {
    TrackedLight& l = out.tracked[t];
    l.position = w.v3(track_base + 32 * t);
    l.radius = w.f(track_base + 32 * t + 12);
    l.colour = w.v3(track_base + 32 * t + 16);
    l.missing = w.f(track_base + 32 * t + 28);
    l.shadow = w.shadow(track_shadow_base + 32 * t);
  }
  return out;
}

std::vector<uint8_t> LightsBuffer::encode() const {
  std::vector<uint8_t> bytes(lights_buffer_bytes, 0);
  for (uint32_t i = 0; i < picked_count; ++i) {
    const PickedLight& p = picked[i];
    put(&bytes, 32 * i, p.position);
    put(&bytes, 32 * i + 12, p.radius);
    put(&bytes, 32 * i + 16, p.glow);
    put(&bytes, shadow_base + 32 * i, p.shadow);
    put(&bytes, motion_base + 16 * i, p.motion);
  }
  for (uint32_t t = 0; t < tracked_count; ++t) {
    const TrackedLight& l = tracked[t];
    put(&bytes, track_base + 32 * t, l.position);
    put(&bytes, track_base + 32 * t + 12, l.radius);
    put(&bytes, track_base + 32 * t + 16, l.colour);
    put(&bytes, track_base + 32 * t + 28, l.missing);
    put(&bytes, track_shadow_base + 32 * t, l.shadow);
  }
  return bytes;
}

std::vector<PickedLight> LightsBuffer::picked_list() const {
  std::vector<PickedLight> out;
  for (const PickedLight& p : picked) {
    if (!(p.radius > 0.0f)) break;
    out.push_back(p);
  }
  return out;
}

std::vector<TrackedLight> LightsBuffer::tracked_in_use() const {
  std::vector<TrackedLight> out;
  for (const TrackedLight& t : tracked)
    if (t.radius > 0.0f) out.push_back(t);
  return out;
}

float luminance(Vec3 c) { return c.x * 0.3f + c.y * 0.59f + c.z * 0.11f; }

Vec3 glow_colour(Vec3 c) {
  const float l = std::max(luminance(c), 0.001f);
  return c * std::min(std::pow(40.0f / l, 0.75f), 3.0f);
}

float light_score(Vec3 camera, Vec3 position, float radius, Vec3 colour) {
  const float l = luminance(colour);
  const float beyond = length(position - camera) - radius;
  if (radius > 0.0f && radius < 100.0f && l > 1.5f && l < 1e6f && beyond < 120.0f) {
    const float gap = std::max(beyond, 1.0f);
    return l * radius * radius / (gap * gap);
  }
  return -1.0f;
}

}  // namespace gpu
