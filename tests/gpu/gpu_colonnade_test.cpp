// Both passes over a whole small frame as a player would see it: a colonnade on open ground, a
// roof of beams running away from the camera with gaps between them, on rows of pillars, and the
// sun ahead and above. The air between the pillars
// must show shafts of light and shadow, and the picture must stay finite everywhere. With SUNWEFT_GPU_PICTURES set to a
// folder, the test also writes colonnade.png there.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_picture.hpp"

namespace gpu {
namespace {

constexpr uint32_t width = 320, height = 180;

struct Pillar {
  float x, y, radius, top;
};
struct Beam {
  Vec3 low, high;  // corners of a box along the axes
};

// Ground at z = 0, upright round pillars and beams.
struct Colonnade {
  std::vector<Pillar> pillars;
  std::vector<Beam> beams;

  // The distance along unit `dir` from `from` to the first surface, or -1 when none lies within
  // `reach`; `normal` gets the surface's.
  float hit(Vec3 from, Vec3 dir, float reach, Vec3* normal) const {
    float best = reach;
    bool found = false;
    if (dir.z < 0.0f && -from.z / dir.z < best) {
      best = -from.z / dir.z;
      *normal = {0.0f, 0.0f, 1.0f};
      found = true;
    }
    for (const Pillar& p : pillars) {
      const float ox = from.x - p.x, oy = from.y - p.y;
      const float a = dir.x * dir.x + dir.y * dir.y, b = 2.0f * (ox * dir.x + oy * dir.y);
      const float k = ox * ox + oy * oy - p.radius * p.radius, disc = b * b - 4.0f * a * k;
      if (a > 1e-8f && disc >= 0.0f) {
        const float t = (-b - std::sqrt(disc)) / (2.0f * a);
        const float z = from.z + dir.z * t;
        if (t > 1e-3f && t < best && z >= 0.0f && z <= p.top) {
          best = t;
          *normal = Vec3{ox + dir.x * t, oy + dir.y * t, 0.0f} * (1.0f / p.radius);
          found = true;
        }
      }
      if (std::fabs(dir.z) > 1e-6f) {  // the top
        const float t = (p.top - from.z) / dir.z;
        const float dx = ox + dir.x * t, dy = oy + dir.y * t;
        if (t > 1e-3f && t < best && dx * dx + dy * dy <= p.radius * p.radius) {
          best = t;
          *normal = {0.0f, 0.0f, 1.0f};
          found = true;
        }
      }
    }
    for (const Beam& beam : beams) {  // the slabs between the box's faces on each axis
      const float o[3] = {from.x, from.y, from.z}, d[3] = {dir.x, dir.y, dir.z};
      const float lo[3] = {beam.low.x, beam.low.y, beam.low.z}, hi[3] = {beam.high.x, beam.high.y, beam.high.z};
      float enter = 0.0f, leave = best;
      int axis = -1;
      for (int i = 0; i < 3 && enter <= leave; ++i) {
        if (std::fabs(d[i]) < 1e-8f) {
          if (o[i] < lo[i] || o[i] > hi[i]) leave = -1.0f;
          continue;
        }
        float t0 = (lo[i] - o[i]) / d[i], t1 = (hi[i] - o[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0, axis = i;
        leave = std::min(leave, t1);
      }
      if (axis >= 0 && enter <= leave && enter > 1e-3f && enter < best) {
        best = enter;
        float n[3] = {0.0f, 0.0f, 0.0f};
        n[axis] = d[axis] > 0.0f ? -1.0f : 1.0f;
        *normal = {n[0], n[1], n[2]};
        found = true;
      }
    }
    return found ? best : -1.0f;
  }
};

class ColonnadeTest : public LightPassTest {
 protected:
  void SetUp() override {
    LightPassTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    for (int i = 0; i < 5; ++i) {
      for (int j = -2; j <= 2; ++j) {
        const float x = 12.0f + 29.0f * static_cast<float>(i), y = 1.0f + 16.0f * static_cast<float>(j);
        scene.pillars.push_back({x, y, 0.7f, 14.0f});
      }
    }
    for (int k = -7; k < 7; ++k) {  // beams 4 m wide, running away from the camera, 2 m apart
      const float y = 6.0f * static_cast<float>(k);
      scene.beams.push_back({{10.0f, y, 14.0f}, {130.0f, y + 4.0f, 15.0f}});
    }
    resize(width, height, width / 2, height / 2, 512, 512);
    Camera eye;
    eye.position = {0.0f, 0.0f, 1.8f};
    eye.look({1.0f, 0.0f, 0.06f});
    eye.tan_half_y = eye.tan_half_x * static_cast<float>(height) / static_cast<float>(width);
    aim(eye);
    // The game's defaults: density 10 times 0.00029 per metre, 1.5 times 34 m of height.
    c.Fog = {0.0029f, 50.0f, 0.0f, 0.15f};
    c.March = {600.0f, 32.0f, 0.0f, 0.0f};
    c.Haze = {0.8f, 0.6f, 0.0f, 0.0f};
    c.HazeColor[0] = {1.3f, 1.05f, 0.8f, 0.0f};
    c.HazeColor[1] = {0.7f, 0.75f, 0.8f, 0.0f};
    c.HazeColor[2] = {0.45f, 0.55f, 0.7f, 0.0f};
    sun = normalize(Vec3{0.7f, -0.2f, 0.6f});  // ahead, a little to the right, 40 degrees up
    c.SunDir = {sun.x, sun.y, sun.z, 0.0f};
    c.Frame = {7u, 0u, 0u, 0u};
  }

  void draw_scene() {
    Cascade map;  // the sun's view of the whole scene
    map.sun = sun;
    map.centre = Vec3{70.0f, 0.0f, 0.0f} + sun * 120.0f;
    map.half_width = map.half_height = 110.0f;
    map.depth_range = 300.0f;
    set_cascade(0, map);
    const uint32_t sw = c.InputSize.z, sh = c.InputSize.w;
    for (uint32_t y = 0; y < sh; ++y) {
      for (uint32_t x = 0; x < sw; ++x) {
        const Vec3 from = map.world_at((static_cast<float>(x) + 0.5f) / static_cast<float>(sw),
                                       (static_cast<float>(y) + 0.5f) / static_cast<float>(sh));
        Vec3 normal;
        const float t = scene.hit(from, sun * -1.0f, map.depth_range, &normal);
        shadow[size_t{y} * sw + x] = t < 0.0f ? 1.0f : t / map.depth_range;
      }
    }
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const float u = pixel_u(x), v = pixel_v(y);
        const Vec3 dir = camera.ray(u, v);
        Vec3 normal;
        const float t = scene.hit(camera.position, dir, 3000.0f, &normal);
        depth[size_t{y} * width + x] = camera.depth(u, v, t);
        image[size_t{y} * width + x] = shade(dir, t, normal);
      }
    }
  }

  // The game's picture: sunlit stone and grass, and its own even haze over them.
  Texel shade(Vec3 dir, float t, Vec3 normal) const {
    const Vec3 haze = haze_color_toward(c, dir);
    if (t < 0.0f) return {haze.x * 1.2f, haze.y * 1.2f, haze.z * 1.3f, 1.0f};
    const Vec3 at = camera.position + dir * t;
    Vec3 ignored;
    const bool lit = scene.hit(at + normal * 0.01f, sun, 500.0f, &ignored) < 0.0f;
    const Vec3 albedo = normal.z > 0.5f && at.z < 0.01f ? Vec3{0.2f, 0.26f, 0.14f} : Vec3{0.5f, 0.47f, 0.42f};
    const float light = 0.25f + (lit ? 3.0f * std::max(dot(normal, sun), 0.0f) : 0.0f);
    const float through = std::exp(-c.Fog.x * t);
    const Vec3 seen = albedo * (light * through) + haze * (1.0f - through);
    return {seen.x, seen.y, seen.z, 1.0f};
  }

  Colonnade scene;
  Vec3 sun;
};

// The sunlit share of each light texel's haze, and how much it changes from one texel to the
// next across the picture (the march's noise, and the shafts' edges).
std::vector<float> shares(const std::vector<Texel>& light) {
  std::vector<float> out;
  for (const Texel& t : light) out.push_back(t.a > 0.0f ? t.r / t.a : 0.0f);
  return out;
}
float roughness(const std::vector<float>& share) {
  double sum = 0.0;
  for (uint32_t y = 0; y < height / 2; ++y)
    for (uint32_t x = 1; x < width / 2; ++x)
      sum += std::fabs(share[y * (width / 2) + x] - share[y * (width / 2) + x - 1]);
  return static_cast<float>(sum / ((width / 2 - 1) * (height / 2)));
}

TEST_F(ColonnadeTest, TheAirUnderTheRoofShowsShaftsOfLightAndShadow) {
  draw_scene();
  const std::vector<Texel> before = image;
  scatter = run_scatter();
  ASSERT_EQ(scatter.size(), size_t{width / 2} * (height / 2));
  const std::vector<float> first = shares(scatter);

  // Level rays across the picture, under the roof and out beyond it: in shafts and between them.
  const uint32_t row = static_cast<uint32_t>(0.55f * static_cast<float>(height / 2));
  float least = 1.0f, most = 0.0f;
  for (uint32_t x = 0; x < width / 2; ++x) {
    if (scatter[size_t{row} * (width / 2) + x].b < 100.0f) continue;  // a pillar close by
    least = std::min(least, first[size_t{row} * (width / 2) + x]);
    most = std::max(most, first[size_t{row} * (width / 2) + x]);
  }
  EXPECT_LT(least, most - 0.4f) << "shadowed and sunlit air alternate across the view";
  CompositeOutput look = run_composite();
  ASSERT_EQ(look.image.size(), before.size());
  for (size_t p = 0; p < before.size(); ++p) {
    ASSERT_TRUE(std::isfinite(look.image[p].r) && std::isfinite(look.image[p].g) && std::isfinite(look.image[p].b))
        << "pixel " << p;
  }

  const std::string folder = pictures_folder();
  if (folder.empty()) return;
  // For the picture, the light as a player sees it once it has settled: 40 more frames of a
  // still camera, each taking the last one's light and accumulation.
  for (uint32_t frame = 1; frame <= 40; ++frame) {
    c.Frame = {7u + frame, 1u, 0u, 0u};
    accum_history = look.accum;
    scatter = run_scatter();
    image = before;
    look = run_composite();
    ASSERT_EQ(look.image.size(), before.size());
  }
  const std::vector<float> settled = shares(scatter);
  image = before;
  c.March.w = 1.0f;
  const CompositeOutput alone = run_composite();
  ASSERT_EQ(alone.image.size(), before.size());
  std::printf("sunlit share across the row: %.3f to %.3f; texel-to-texel change %.4f at first, %.4f settled\n", least,
              most, roughness(first), roughness(settled));
  // Before, after, the light alone, and the sunlit share of each light texel's haze.
  std::vector<Texel> strip(size_t{width} * 4 * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t p = size_t{y} * width + x, at = size_t{y} * width * 4 + x;
      strip[at] = before[p];
      strip[at + width] = look.image[p];
      strip[at + 2 * width] = alone.image[p];
      const float share = settled[size_t{y / 2} * (width / 2) + x / 2];
      const float grey = std::pow(std::clamp((share - 0.4f) / 0.6f, 0.0f, 0.999f), 2.2f);  // shown as is
      strip[at + 3 * width] = {grey / (1.0f - grey), grey / (1.0f - grey), grey / (1.0f - grey), 1.0f};
    }
  }
  EXPECT_TRUE(write_png(folder + "/colonnade.png", width * 4, height, strip));
}

}  // namespace
}  // namespace gpu
