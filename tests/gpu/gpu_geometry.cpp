#include "gpu/gpu_geometry.hpp"

namespace gpu {
namespace {}  // namespace

void Camera::look(Vec3 direction) {
  forward = normalize(direction);
  right = normalize(cross(forward, Vec3{0.0f, 0.0f, 1.0f}));
  up = cross(right, forward);
}

Vec3 Camera::ray(float u, float v) const {
  const float cx = u * 2.0f - 1.0f, cy = 1.0f - v * 2.0f;
  return normalize(forward + right * (cx * tan_half_x) + up * (cy * tan_half_y));
}

float Camera::depth(float u, float v, float distance) const {
  if (distance <= 0.0f) return 0.0f;
  return near_plane / (distance * dot(ray(u, v), forward));
}

bool Camera::uv_of(Vec3 relative, float* u, float* v) const {
  const float w = dot(relative, forward);
  if (w <= 0.0f) return false;
  *u = dot(relative, right) / (w * tan_half_x) * 0.5f + 0.5f;
  *v = 0.5f - dot(relative, up) / (w * tan_half_y) * 0.5f;
  return true;
}

// clip = (rel . right / tan x, rel . up / tan y, near, rel . forward): depth near / (rel . forward).
void Camera::view_proj(renderer::f4 rows[4]) const {
  rows[0] = row_of(right * (1.0f / tan_half_x), 0.0f);
  rows[1] = row_of(up * (1.0f / tan_half_y), 0.0f);
  rows[2] = {0.0f, 0.0f, 0.0f, near_plane};
  rows[3] = row_of(forward, 0.0f);
}

// rel = (forward + right clip.x tan x + up clip.y tan y) / (depth / near).
void Camera::inv_view_proj(renderer::f4 rows[4]) const {
  rows[0] = {right.x * tan_half_x, up.x * tan_half_y, 0.0f, forward.x};
  rows[1] = {right.y * tan_half_x, up.y * tan_half_y, 0.0f, forward.y};
  rows[2] = {right.z * tan_half_x, up.z * tan_half_y, 0.0f, forward.z};
  rows[3] = {0.0f, 0.0f, 1.0f / near_plane, 0.0f};
}

namespace {
void cascade_axes(Vec3 sun, Vec3* across, Vec3* along) {
  *across = std::fabs(sun.z) > 0.999f ? Vec3{1.0f, 0.0f, 0.0f} : normalize(cross(Vec3{0.0f, 0.0f, 1.0f}, sun));
  *along = cross(sun, *across);
}
}  // namespace

void Cascade::rows(renderer::f4 out[4]) const {
  Vec3 across, along;
  cascade_axes(sun, &across, &along);
  out[0] = row_of(across * (1.0f / half_width), -dot(across, centre) / half_width);
  out[1] = row_of(along * (1.0f / half_height), -dot(along, centre) / half_height);
  out[2] = row_of(sun * (-1.0f / depth_range), dot(sun, centre) / depth_range);
  out[3] = {0.0f, 0.0f, 0.0f, seen ? 1.0f : 0.0f};
}

Vec3 Cascade::position(Vec3 world) const {
  renderer::f4 r[4];
  rows(r);
  auto apply = [&](const renderer::f4& m) { return m.x * world.x + m.y * world.y + m.z * world.z + m.w; };
  return {apply(r[0]) * 0.5f + 0.5f, apply(r[1]) * -0.5f + 0.5f, apply(r[2])};
}

Vec3 Cascade::world_at(float u, float v) const {
  Vec3 across, along;
  cascade_axes(sun, &across, &along);
  return centre + across * ((u * 2.0f - 1.0f) * half_width) + along * ((1.0f - v * 2.0f) * half_height);
}

}  // namespace gpu
