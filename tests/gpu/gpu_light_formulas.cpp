#include "gpu/gpu_light_formulas.hpp"

#include <algorithm>
#include <cmath>

namespace gpu {
namespace {

constexpr float cell_size = 0.3f, dust_near = 0.25f, dust_far = 8.0f;

float frac(float x) { return x - std::floor(x); }
float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }
Vec3 floor3(Vec3 v) { return {std::floor(v.x), std::floor(v.y), std::floor(v.z)}; }
Vec3 add(Vec3 v, float s) { return {v.x + s, v.y + s, v.z + s}; }
Vec3 times(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The hash's two steps, as the program splits them.
Vec3 hash_axes(Vec3 p) {
  return {frac(p.x * 0.3183099f + 0.1f) * 17.0f, frac(p.y * 0.3183099f + 0.1f) * 17.0f,
          frac(p.z * 0.3183099f + 0.1f) * 17.0f};
}
float hash_of_axes(Vec3 q) { return frac(q.x * q.y * q.z * (q.x + q.y + q.z)); }

float sun_strength(const renderer::Constants& c, Vec3 dir) {
  const Vec3 sun = normalize(Vec3{c.SunDir.x, c.SunDir.y, c.SunDir.z});
  const float toward = saturate(dot(dir, sun) * 0.5f + 0.5f);
  return 1.0f * (0.06f + std::pow(toward, 6.0f)) * (c.Dust.y > 0.5f ? 0.5f : 1.0f);
}

// The light of mote m for the ray, as the walk adds it.
Vec3 mote_light(const renderer::Constants& c, const std::vector<PickedLight>& lights, const DustMote& m, Vec3 origin,
                Vec3 dir, float far, float pixel_angle, float sun, const SunAt& sun_at) {
  const Vec3 rel = m.centre - origin;
  const float along = dot(rel, dir);
  if (!(along > dust_near && along < far)) return {};
  const float reach = std::max(m.radius, along * pixel_angle * 0.75f);
  const float off = length(rel - dir * along);
  if (!(off < reach)) return {};
  const Vec3 world = m.centre + dust_drift(c);
  Vec3 lit = Vec3{c.SunColor.x, c.SunColor.y, c.SunColor.z} * ((sun_at ? sun_at(world) : 1.0f) * sun);
  if (c.Lights.x > 0.5f) {
    for (const PickedLight& l : lights) {
      if (!(l.radius > 0.0f)) break;
      const Vec3 to = l.position - world;
      const float d2 = dot(to, to);
      const float near_fire = std::max(1.0f / std::max(d2, 0.04f) - 1.0f / (l.radius * l.radius), 0.0f);
      if (near_fire > 0.0f) {
        const float toward = std::pow(saturate(dot(dir, normalize(to)) * 0.5f + 0.5f), 4.0f);
        lit = lit + l.glow * (near_fire * (0.1f + toward) * 0.5f * c.Lights.y);
      }
    }
  }
  const float cover = m.radius * m.radius / (reach * reach) * saturate(1.0f - off / reach);
  const float time = c.Lights.w;
  const float twinkle = 0.55f + 0.45f * std::sin(time * (1.5f + 3.0f * m.spin) + 3.0f * m.phase);
  const float fade = saturate((along - dust_near) * 4.0f) * saturate((far - along) * 1.5f);
  return lit * (cover * twinkle * fade);
}

// Walks the cells of the ray, calling `visit` for each.
template <typename Visit>
void walk(const renderer::Constants& c, Vec3 dir, float far, Visit visit) {
  const Vec3 origin = Vec3{c.CameraPos.x, c.CameraPos.y, c.CameraPos.z} - dust_drift(c);
  const float d[3] = {dir.x, dir.y, dir.z}, o[3] = {origin.x, origin.y, origin.z};
  const Vec3 at = origin + dir * dust_near;
  const Vec3 start = floor3({at.x / cell_size, at.y / cell_size, at.z / cell_size});
  float cell[3] = {start.x, start.y, start.z}, next[3], delta[3], step[3];
  for (int i = 0; i < 3; ++i) {
    step[i] = d[i] < 0.0f ? -1.0f : 1.0f;
    const float inv = step[i] / std::max(std::fabs(d[i]), 0.000001f);
    next[i] = ((cell[i] + (step[i] > 0.0f ? 1.0f : 0.0f)) * cell_size - o[i]) * inv;
    delta[i] = std::fabs(cell_size * inv);
  }
  for (int n = 0; n < 80; ++n) {
    visit(Vec3{cell[0], cell[1], cell[2]});
    if (std::min({next[0], next[1], next[2]}) > far) break;
    const int axis = next[0] <= next[1] && next[0] <= next[2] ? 0 : next[1] <= next[2] ? 1 : 2;
    cell[axis] += step[axis];
    next[axis] += delta[axis];
  }
}

}  // namespace

float hash3(Vec3 p) { return hash_of_axes(hash_axes(p)); }

float value_noise(Vec3 x) {
  const Vec3 i = floor3(x);
  const Vec3 f = x - i;
  const Vec3 u = times(times(f, f), Vec3{3.0f - 2.0f * f.x, 3.0f - 2.0f * f.y, 3.0f - 2.0f * f.z});
  float h[2][2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 2; ++k) h[a][b][k] = hash3(i + Vec3{float(a), float(b), float(k)});
  const float low = lerp(lerp(h[0][0][0], h[1][0][0], u.x), lerp(h[0][1][0], h[1][1][0], u.x), u.y);
  const float high = lerp(lerp(h[0][0][1], h[1][0][1], u.x), lerp(h[0][1][1], h[1][1][1], u.x), u.y);
  return lerp(low, high, u.z);
}

float turbulence(const renderer::Constants& c, Vec3 p) {
  if (c.Lights.z == 0.0f) return 1.0f;
  const Vec3 q = p * 0.9f - Vec3{0.0f, 0.0f, c.Lights.w * 0.7f};
  const float n = value_noise(q) * 0.65f + value_noise(add(q * 2.3f, 7.1f)) * 0.35f;
  return lerp(1.0f, 0.25f + 1.5f * n, c.Lights.z);
}

double density_integral(Vec3 from, Vec3 dir, Vec3 light, double radius, double end, double* entry) {
  const double core = 0.25, edge = 1.0 / (radius * radius + core);
  auto density = [&](double t) {
    const double x = from.x + dir.x * t - light.x, y = from.y + dir.y * t - light.y, z = from.z + dir.z * t - light.z;
    return std::max(1.0 / (x * x + y * y + z * z + core) - edge, 0.0);
  };
  const int steps = 200000;  // even
  const double h = end / steps;
  double sum = density(0.0) + density(end);
  *entry = end;
  for (int i = 1; i < steps; ++i) {
    const double v = density(i * h);
    if (v > 0.0 && *entry == end) *entry = (i - 1) * h;
    sum += v * (i % 2 != 0 ? 4.0 : 2.0);
  }
  if (density(0.0) > 0.0) *entry = 0.0;
  return sum * h / 3.0;
}

Vec3 dust_drift(const renderer::Constants& c) { return Vec3{0.045f, 0.03f, -0.012f} * c.Lights.w; }

bool mote_of(const renderer::Constants& c, Vec3 cell, DustMote* m) {
  const float time = c.Lights.w;
  const float density = saturate(value_noise(add(cell * (0.3f / 2.5f), time * 0.02f)) * 1.6f - 0.35f) * 0.65f;
  if (!(hash3(add(cell, 0.17f)) < density)) return false;
  const Vec3 r{hash3(add(cell, 3.1f)), hash3(add(cell, 5.7f)), hash3(add(cell, 9.3f))};
  m->phase = hash3(add(cell, 11.9f)) * 6.2832f;
  const Vec3 speed = times(Vec3{0.31f, 0.27f, 0.23f} * time, add(r, 0.6f));
  const Vec3 wander =
      Vec3{std::sin(speed.x + m->phase), std::sin(speed.y + m->phase + 2.1f), std::sin(speed.z + m->phase + 4.2f)} *
      0.13f;
  m->centre = (add(cell, 0.5f) + add(r, -0.5f) * 0.5f + wander) * cell_size;
  m->radius = 0.0005f + 0.001f * hash3(add(cell, 13.3f));
  m->spin = r.x;
  return true;
}

Vec3 dust_motes(const renderer::Constants& c, const std::vector<PickedLight>& lights, Vec3 dir, float scene_distance,
                float pixel_angle, const SunAt& sun) {
  const float far = std::min(dust_far, scene_distance - 0.05f);
  if (!(c.Dust.x > 0.0f) || !(far > dust_near)) return {};
  const Vec3 origin = Vec3{c.CameraPos.x, c.CameraPos.y, c.CameraPos.z} - dust_drift(c);
  const float strength = sun_strength(c, dir);
  Vec3 sum;
  walk(c, dir, far, [&](Vec3 cell) {
    DustMote m;
    if (mote_of(c, cell, &m)) sum = sum + mote_light(c, lights, m, origin, dir, far, pixel_angle, strength, sun);
  });
  return sum * c.Dust.x;
}

std::vector<Vec3> dust_cells(const renderer::Constants& c, Vec3 dir, float scene_distance) {
  std::vector<Vec3> cells;
  walk(c, dir, std::min(dust_far, scene_distance - 0.05f), [&](Vec3 cell) { cells.push_back(cell); });
  return cells;
}

}  // namespace gpu
