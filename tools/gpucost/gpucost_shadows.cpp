/*
 * Replays the scatter's march on the CPU and counts the distinct shadow map sectors it reads.
 * scene_footprint turns each light texel into two rays that differ only in jitter, cut at the
 * scene's hit or the maximum distance. footprint_of then projects their points into the cascades
 * and marks sectors in one table shared by all rays, so a sector read many times counts once.
 */
#include "tools/gpucost/gpucost_shadows.hpp"

#include <algorithm>
#include <cmath>

namespace gpucost {
namespace {

constexpr float sky_distance = 10000.0f;  // the program's SKY_DISTANCE

float fraction(float x) { return x - std::floor(x); }

// The program's interleaved gradient noise of a texel position.
float gradient_noise(float x, float y) { return fraction(52.9829189f * fraction(x * 0.06711056f + y * 0.00583715f)); }

}  // namespace

ShadowFootprint footprint_of(const sim::Rows* cascades, uint32_t count, uint32_t width, sim::Vec3 eye,
                             const std::vector<MarchedRay>& rays, uint32_t steps) {
  ShadowFootprint out;
  count = std::min(count, 4u);
  // Rounds up so that a partly filled sector at the edge has a slot: a width of 10 gives 3 across
  // and 5 down.
  const uint32_t across = (width + sector_width - 1) / sector_width, down = (width + sector_height - 1) / sector_height;
  std::vector<uint8_t> marked(size_t{across} * down * count, 0);
  const float texels = static_cast<float>(width);
  const int last = static_cast<int>(width) - 1;
  for (const MarchedRay& ray : rays) {
    for (uint32_t i = 0; i < steps; ++i) {
      // With 4 steps and a jitter of 0.5, t runs 0.125, 0.375, 0.625, 0.875; a jitter below 1
      // keeps the points short of the ray's end.
      const float t = (ray.jitter + static_cast<float>(i)) / static_cast<float>(steps);
      const sim::Vec3 p = eye + ray.dir * (t * ray.length);
      ++out.points;
      for (uint32_t c = 0; c < count; ++c) {
        const sim::Rows& m = cascades[c];
        if (!(m.m[3][3] > 0.5f)) continue;
        const float x = m.apply(0, p) * 0.5f + 0.5f, y = m.apply(1, p) * -0.5f + 0.5f, z = m.apply(2, p);
        // Written as a negated test so that a NaN is skipped too and never reaches the integer
        // casts below. A point in the 0.002 margin is left to the next cascade.
        if (!(x > 0.002f && x < 0.998f && y > 0.002f && y < 0.998f && z > 0.0f && z < 1.0f)) continue;
        ++out.points_in_cascades;
        // The Gather's 2x2 from the texel below-left of the point, clamped at the edges.
        const int bx = static_cast<int>(std::floor(x * texels - 0.5f)),
                  by = static_cast<int>(std::floor(y * texels - 0.5f));
        // Bit 0 of k picks the column and bit 1 the row. A read marks one to four sectors: from
        // texel (3, 1) it straddles both borders and touches four.
        for (int k = 0; k < 4; ++k) {
          const int ix = std::clamp(bx + (k & 1), 0, last), iy = std::clamp(by + (k >> 1), 0, last);
          const size_t sector = (size_t{c} * down + static_cast<size_t>(iy) / sector_height) * across +
                                static_cast<size_t>(ix) / sector_width;
          if (marked[sector] == 0) {
            marked[sector] = 1;
            ++out.sectors[c];
          }
        }
        // Cascade order matters: without this stop, a point inside overlapping cascades would be
        // counted in each.
        break;
      }
    }
  }
  return out;
}

ShadowFootprint scene_footprint(const sim::Scene& scene, const sim::SceneView& view, uint32_t light_width,
                                uint32_t light_height, uint32_t steps, float max_distance, uint32_t frame) {
  const uint32_t width = scene.sizes().shadow_width;
  sim::Rows cascades[4];
  for (uint32_t c = 0; c < 4; ++c) cascades[c] = sim::cascade_rows(view, c, width);
  const sim::CameraPose& camera = view.camera;
  const float cp = std::cos(camera.pitch), sp = std::sin(camera.pitch);
  const sim::Vec3 forward = {cp * std::cos(camera.yaw), cp * std::sin(camera.yaw), sp};
  const sim::Vec3 right = {std::sin(camera.yaw), -std::cos(camera.yaw), 0.0f};
  // At zero yaw and pitch, forward is +x, right is -y and this gives +z.
  const sim::Vec3 up = sim::cross(right, forward);
  const float tan_y = std::tan(sim::camera_half_fov_y);
  const float tan_x = tan_y * static_cast<float>(light_width) / static_cast<float>(light_height);
  // The modulo keeps the shift small enough for a float to hold its fraction well.
  const float frame_shift = static_cast<float>(frame % 1024u) * 0.618034f;
  std::vector<MarchedRay> rays;
  rays.reserve(size_t{light_width} * light_height * 2);
  for (uint32_t ty = 0; ty < light_height; ++ty) {
    for (uint32_t tx = 0; tx < light_width; ++tx) {
      const float u = (static_cast<float>(tx) + 0.5f) / static_cast<float>(light_width);
      const float v = (static_cast<float>(ty) + 0.5f) / static_cast<float>(light_height);
      const sim::Vec3 dir = sim::normalize(forward + right * ((2 * u - 1) * tan_x) + up * ((1 - 2 * v) * tan_y));
      const sim::SceneHit hit = scene.cast(camera.position, dir, sky_distance);
      const float distance = hit.hit ? hit.distance : sky_distance;
      MarchedRay ray;
      ray.dir = dir;
      ray.length = std::min(distance, max_distance);
      ray.jitter = fraction(gradient_noise(static_cast<float>(tx), static_cast<float>(ty)) + frame_shift);
      rays.push_back(ray);
      // Wraps past a whole step: 0.7 becomes 0.2.
      ray.jitter = fraction(ray.jitter + 0.5f);
      rays.push_back(ray);
    }
  }
  return footprint_of(cascades, 4, width, camera.position, rays, steps);
}

}  // namespace gpucost
