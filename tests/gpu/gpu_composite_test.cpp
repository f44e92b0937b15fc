// CSComposite: the light brought up from the light texels that saw what the pixel shows, blended
// over frames within the neighbours' range at the point's place last frame, applied to the image
// as taken-out haze shadows and extra haze, and only inside the scene's part of the image.
#include <algorithm>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {
namespace {

constexpr float sky = 10000.0f;

float mix(float a, float b, float t) { return a + (b - a) * t; }

// What the pass works out from this frame's light for one pixel: the upsampled light, haze and
// transmittance, and the range that holds last frame's light, worked out here in plain C++ from
// the same formulas (depth corners, neighbour weights, the fall-back, the near range).
struct Upsampled {
  float light = 0, lit = 0, transmittance = 1;
  std::array<float, 2> low{}, high{};
};

class CompositeTest : public LightPassTest {
 protected:
  Vec3 pixel_ray(uint32_t x, uint32_t y) const { return camera.ray(pixel_u(x), pixel_v(y)); }

  // The distance of depth texel (x, y), as the pass reconstructs it.
  float depth_distance(int x, int y) const {
    const float d = depth[static_cast<size_t>(y) * c.InputSize.x + static_cast<size_t>(x)];
    if (d <= 0.0f) return sky;
    const float u = (static_cast<float>(x) + 0.5f) / c.DepthRect.z, v = (static_cast<float>(y) + 0.5f) / c.DepthRect.w;
    return camera.near_plane / (d * dot(camera.ray(u, v), camera.forward));
  }

  Upsampled upsample(uint32_t x, uint32_t y) const {
    const float u = pixel_u(x), v = pixel_v(y);
    const float dx = u * c.DepthRect.z - 0.5f, dy = v * c.DepthRect.w - 0.5f;
    const float fx = dx - std::floor(dx), fy = dy - std::floor(dy);
    float distance[4], weight[4];
    for (int k = 0; k < 4; ++k) {
      const int tx = std::clamp(static_cast<int>(std::floor(dx)) + (k & 1), 0, static_cast<int>(c.InputSize.x) - 1);
      const int ty = std::clamp(static_cast<int>(std::floor(dy)) + (k >> 1), 0, static_cast<int>(c.InputSize.y) - 1);
      distance[k] = depth_distance(tx, ty);
      weight[k] = ((k & 1) ? fx : 1.0f - fx) * ((k >> 1) ? fy : 1.0f - fy);
    }
    float sums[4][4] = {};
    float lowest[2] = {1e30f, 1e30f}, highest[2] = {-1e30f, -1e30f};
    float near_low[2] = {1e30f, 1e30f}, near_high[2] = {-1e30f, -1e30f}, near_sum[2] = {}, near_squares[2] = {};
    float count = 0.0f;
    // The pixel's own light texel (counting double) and the three toward the pixel's place in it;
    // where one of those four misses a corner that weighs in the pixel (a depth edge), the other
    // five of the 3x3 too.
    const float px = u * static_cast<float>(light_width()), py = v * static_cast<float>(light_height());
    const int cx = static_cast<int>(px), cy = static_cast<int>(py);
    const int tx = px - std::floor(px) < 0.5f ? -1 : 1, ty = py - std::floor(py) < 0.5f ? -1 : 1;
    auto add = [&](int ox, int oy) {
      const int sx = std::clamp(cx + ox, 0, static_cast<int>(light_width()) - 1);
      const int sy = std::clamp(cy + oy, 0, static_cast<int>(light_height()) - 1);
      const Texel& s = scatter[static_cast<size_t>(sy) * light_width() + static_cast<size_t>(sx)];
      const float boost = ox == 0 && oy == 0 ? 2.0f : 1.0f;
      float match = 0.0f;
      bool agrees = true;
      for (int k = 0; k < 4; ++k) {
        const float wk = std::exp(-std::fabs(s.b - distance[k]) / (0.05f * distance[k] + 0.5f));
        const float values[4] = {s.r, s.a, s.g, 1.0f};
        for (int i = 0; i < 4; ++i) sums[k][i] += values[i] * wk * boost;
        match = std::max(match, wk);
        if (weight[k] > 0.0f && !(wk > 0.3f)) agrees = false;
      }
      const float ra[2] = {s.r, s.a};
      for (int i = 0; i < 2; ++i) {
        lowest[i] = std::min(lowest[i], ra[i]);
        highest[i] = std::max(highest[i], ra[i]);
        if (match > 0.3f) {
          near_low[i] = std::min(near_low[i], ra[i]);
          near_high[i] = std::max(near_high[i], ra[i]);
          near_sum[i] += ra[i];
          near_squares[i] += ra[i] * ra[i];
        }
      }
      if (match > 0.3f) count += 1.0f;
      return agrees;
    };
    const bool own = add(0, 0), across = add(tx, 0), down = add(0, ty), diagonal = add(tx, ty);
    if (!(own && across && down && diagonal)) {
      for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
          if (!((ox == 0 || ox == tx) && (oy == 0 || oy == ty))) add(ox, oy);
    }
    Upsampled up;
    up.transmittance = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const bool matched = sums[k][3] > 0.0001f;
      up.light += (matched ? sums[k][0] / sums[k][3] : 0.0f) * weight[k];
      up.lit += (matched ? sums[k][1] / sums[k][3] : 0.0f) * weight[k];
      up.transmittance += (matched ? sums[k][2] / sums[k][3] : 1.0f) * weight[k];
    }
    for (int i = 0; i < 2; ++i) {
      up.low[i] = lowest[i];
      up.high[i] = highest[i];
      if (count > 0.0f) {
        const float mean = near_sum[i] / count;
        const float spread = std::sqrt(std::max(near_squares[i] / count - mean * mean, 0.0f));
        up.low[i] = std::max(near_low[i], mean - 1.5f * spread);
        up.high[i] = std::min(near_high[i], mean + 1.5f * spread);
      }
    }
    return up;
  }

  // Bilinear of last frame's accumulation at image position (x, y), texels clamped.
  std::array<float, 2> accum_at(float x, float y) const {
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    auto texel = [&](int ox, int oy) {
      const int tx = std::clamp(static_cast<int>(std::floor(x)) + ox, 0, static_cast<int>(image_width()) - 1);
      const int ty = std::clamp(static_cast<int>(std::floor(y)) + oy, 0, static_cast<int>(image_height()) - 1);
      return accum_history[static_cast<size_t>(ty) * image_width() + static_cast<size_t>(tx)];
    };
    std::array<float, 2> out{};
    for (int i = 0; i < 2; ++i)
      out[i] = mix(mix(texel(0, 0)[i], texel(1, 0)[i], fx), mix(texel(0, 1)[i], texel(1, 1)[i], fx), fy);
    return out;
  }

  // Every depth texel `distance` metres away (0: the sky), this frame's light texels too.
  void sphere(float distance) {
    fill_depth([&](float, float) { return distance; });
    for (Texel& s : scatter) s.b = distance > 0.0f ? distance : sky;
  }
};

TEST_F(CompositeTest, UpsamplesFromTheLightTexelsThatSawWhatEachDepthTexelShows) {
  resize(8, 8, 4, 4);
  struct Case {
    const char* label;
    uint32_t depth_size;  // the depth's width and height (the image is 8 by 8)
    float scatter_saw;    // the light texels' distance, in units of the depth's
    bool wall;            // depth and light texels in the image's right half at four times the distance
  } cases[] = {
      {"all saw what the pixel shows: its own texel (counting double) and the three toward it", 8, 1.0f, false},
      {"none saw it (four times as far): no light, no haze, nothing dimmed", 8, 4.0f, false},
      {"at a wall's edge the 3x3 is read and only the texels on the pixel's side count", 8, 1.0f, true},
      {"under an upscaler the four depth texels around the pixel blend", 4, 1.0f, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    resize(8, 8, 4, 4);
    resize_depth(k.depth_size, k.depth_size);
    c.Frame.y = 0;
    c.March.z = 1.0f;  // dim behind, and no haze shadows or extra haze: the image shows the transmittance
    c.Haze.x = 0.0f;
    c.Fog.w = 0.0f;
    fill_depth([&](float u, float) { return k.wall && u > 0.5f ? 160.0f : 40.0f; });
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        const float r = static_cast<float>(16 + 4 * x + 8 * y) / 256.0f;
        const float distance = k.wall && x >= 2 ? 160.0f : 40.0f;
        scatter[y * 4 + x] = {r, 0.75f, distance * k.scatter_saw, r + 0.25f};
      }
    }
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.accum.size(), 64u);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const Upsampled up = upsample(x, y);
        EXPECT_TRUE(near_half(out.accum[y * 8 + x][0], up.light));
        EXPECT_TRUE(near_half(out.accum[y * 8 + x][1], up.lit));
        EXPECT_TRUE(near_half(out.image[y * 8 + x].g, as_half(0.5f) * up.transmittance));
      }
    }
    if (k.scatter_saw != 1.0f) {
      EXPECT_EQ(out.accum[27][0], 0.0f);
      EXPECT_EQ(out.image[27].g, 0.5f) << "the fall-back leaves the scene undimmed";
    }
  }
}

TEST_F(CompositeTest, LastFramesLightIsBlendedInHeldToTheNeighboursRange) {
  resize(8, 8, 4, 4);
  sphere(40.0f);
  for (uint32_t i = 0; i < 16; ++i) {
    const float r = static_cast<float>((i * 7) % 16) / 32.0f;
    scatter[i] = {r, 0.75f, 40.0f, r + 0.25f};
  }
  struct Case {
    const char* label;
    uint32_t history;  // Frame.y
    std::array<float, 2> last;
  } cases[] = {
      {"Frame.y 0: nothing of last frame", 0, {0.25f, 0.5f}},
      {"last frame's light, inside or held to each pixel's range", 1, {0.25f, 0.5f}},
      {"last frame's light far above every range: held to its top", 1, {8.0f, 8.0f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    c.Frame.y = k.history;
    for (auto& a : accum_history) a = k.last;
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.accum.size(), 64u);
    int inside = 0;
    for (uint32_t p = 0; p < 64; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const Upsampled up = upsample(p % 8, p / 8);
      const float now[2] = {up.light, up.lit};
      for (int i = 0; i < 2; ++i) {
        float expected = now[i];
        if (k.history != 0) {
          const float held = std::clamp(k.last[i], up.low[i], up.high[i]);
          if (held == k.last[i]) ++inside;
          expected = mix(now[i], held, 0.97f);
        }
        EXPECT_TRUE(near_half(out.accum[p][i], expected));
      }
    }
    if (k.history != 0 && k.last[0] < 1.0f) {
      EXPECT_GT(inside, 8) << "some pixels take last frame's light unheld";
    }
  }
}

TEST_F(CompositeTest, TheSkyIsReprojectedByDirectionAloneSurfacesWithTheCamera) {
  resize(8, 8, 4, 4);
  c.Frame.y = 1;
  for (uint32_t i = 0; i < 16; ++i) {  // a checkerboard of 0 and 2: every history lies in range
    const float r = ((i + i / 4) & 1) != 0 ? 2.0f : 0.0f;
    scatter[i] = {r, 0.75f, sky, r};
  }
  for (uint32_t p = 0; p < 64; ++p)
    accum_history[p] = {static_cast<float>(p % 8) / 8.0f, static_cast<float>(p / 8) / 8.0f};
  struct Case {
    const char* label;
    float distance;  // 0: the sky
    float moved;     // metres to the right since last frame
  } cases[] = {
      {"the sky after the camera moved 3 km", 0.0f, 3000.0f},
      {"a surface at 40 m after the camera moved 8 m", 40.0f, 8.0f},
  };
  const Camera here = camera;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    sphere(k.distance);
    Camera before = here;
    before.position = here.position - here.right * k.moved;
    aim(here);
    aim_previous(before);
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.accum.size(), 64u);
    int shifted = 0;
    for (uint32_t p = 0; p < 64; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const uint32_t x = p % 8, y = p / 8;
      const Upsampled up = upsample(x, y);
      const Vec3 dir = pixel_ray(x, y);
      const Vec3 relative = k.distance > 0.0f ? dir * k.distance + (here.position - before.position) : dir * sky;
      float u = 0, v = 0;
      std::array<float, 2> expected = {up.light, up.lit};
      if (before.uv_of(relative, &u, &v) && u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f) {
        const std::array<float, 2> last = accum_at(u * 8.0f - 0.5f, v * 8.0f - 0.5f);
        const float moved = std::hypot((u - pixel_u(x)) * 8.0f, (v - pixel_v(y)) * 8.0f);
        if (moved > 0.25f) ++shifted;
        const float keep = mix(0.97f, 0.85f, std::clamp(moved * 0.5f, 0.0f, 1.0f));
        for (int i = 0; i < 2; ++i) expected[i] = mix(expected[i], std::clamp(last[i], up.low[i], up.high[i]), keep);
      }
      EXPECT_TRUE(near_half(out.accum[p][0], expected[0], 2.0f));
      EXPECT_TRUE(near_half(out.accum[p][1], expected[1], 2.0f));
    }
    if (k.distance > 0.0f) {
      EXPECT_GT(shifted, 16) << "the surface's points lay elsewhere last frame";
    } else {
      EXPECT_EQ(shifted, 0) << "the sky lay where it lies now";
    }
  }
}

TEST_F(CompositeTest, TheLookTakesOutTheHazeInShadowAndLaysExtraHazeOnTop) {
  resize(4, 4, 4, 4);
  sphere(40.0f);
  const float shades[] = {0.0625f, 0.5f, 4.0f};  // darker than the haze, between, brighter
  for (uint32_t p = 0; p < 16; ++p) image[p] = {shades[p % 3], shades[(p + 1) % 3], shades[(p + 2) % 3], 0.75f};
  struct Case {
    const char* label;
    Texel light;                           // this frame's light everywhere (r light, g transmittance, a all haze)
    float haze_shadows, most, extra, dim;  // Haze.x, Haze.y, Fog.w, March.z
  } cases[] = {
      {"a deep shadow with Haze.y 0.6 keeps 40 % of every colour", {0.0f, 1.0f, 40.0f, 1.0f}, 100.0f, 0.6f, 0.0f, 0.0f},
      {"a light shadow takes out the haze in shadow", {0.25f, 1.0f, 40.0f, 0.375f}, 0.8f, 0.6f, 0.0f, 0.0f},
      {"extra haze pulls what is darker toward the haze", {0.5f, 1.0f, 40.0f, 0.5f}, 0.8f, 0.6f, 1.0f, 0.0f},
      {"DimBehind dims the scene by the transmittance", {0.0f, 0.5f, 40.0f, 0.0f}, 0.8f, 0.6f, 0.0f, 1.0f},
      {"without DimBehind the transmittance is not applied", {0.0f, 0.5f, 40.0f, 0.0f}, 0.8f, 0.6f, 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    for (Texel& s : scatter) s = k.light;
    c.Haze = {k.haze_shadows, k.most, 0.0f, 0.0f};
    c.Fog.w = k.extra;
    c.March.z = k.dim;
    const CompositeOutput out = run_composite();
    ASSERT_EQ(out.image.size(), 16u);
    for (uint32_t p = 0; p < 16; ++p) {
      SCOPED_TRACE("pixel " + std::to_string(p));
      const Vec3 haze = haze_color_toward(c, pixel_ray(p % 4, p / 4));
      const float amount = std::clamp(k.light.r * k.extra, 0.0f, 1.0f);
      const float in_shadow = std::max(k.light.a - k.light.r, 0.0f) * k.haze_shadows;
      const float colour[3] = {image[p].r, image[p].g, image[p].b};
      const float hazes[3] = {haze.x, haze.y, haze.z};
      const float seen[3] = {out.image[p].r, out.image[p].g, out.image[p].b};
      for (int i = 0; i < 3; ++i) {
        const float behind = k.dim > 0.5f ? colour[i] * k.light.g : colour[i];
        const float shaded = std::max(behind - in_shadow * hazes[i], behind * (1.0f - k.most));
        EXPECT_TRUE(near_half(seen[i], shaded + std::max(hazes[i] - shaded, 0.0f) * amount)) << "colour " << i;
        EXPECT_GE(seen[i], (1.0f - k.most) * behind * 0.999f);
        if (colour[i] > 1.0f && k.extra > 0.0f) {
          EXPECT_EQ(seen[i], colour[i]) << "brighter than the haze: unchanged";
        }
      }
      EXPECT_EQ(out.image[p].a, 0.75f);
    }
  }
}

TEST_F(CompositeTest, PixelsBeyondTheScenesPartOfTheImageAreNeverWritten) {
  resize(12, 10, 6, 5);
  c.OutputRect = c.DepthRect = {2.0f, 1.0f, 6.0f, 5.0f};  // dynamic resolution: the scene fills part
  c.March.w = 2.0f;                                       // the cascades view changes every pixel it writes
  sphere(40.0f);
  for (Texel& p : image) p = {0.5f, 0.25f, 0.125f, 0.75f};
  for (auto& a : accum_out) a = {7.0f, 7.0f};
  for (auto& g : glow_out) g = {3.0f, 3.0f, 3.0f};
  const CompositeOutput out = run_composite();
  ASSERT_EQ(out.image.size(), 120u);
  int written = 0;
  for (uint32_t y = 0; y < 10; ++y) {
    for (uint32_t x = 0; x < 12; ++x) {
      SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
      const size_t p = size_t{y} * 12 + x;
      const bool inside = x >= 2 && x < 8 && y >= 1 && y < 6;
      if (inside) {
        ++written;
        EXPECT_NE(out.image[p].b, 0.125f);
        EXPECT_NE(out.accum[p][0], 7.0f);
        EXPECT_EQ(out.glow[p][0], 0.0f);
      } else {
        EXPECT_EQ(out.image[p].r, 0.5f);
        EXPECT_EQ(out.image[p].b, 0.125f);
        EXPECT_EQ(out.accum[p][0], 7.0f);
        EXPECT_EQ(out.glow[p][0], 3.0f);
      }
    }
  }
  EXPECT_EQ(written, 30);
}

}  // namespace
}  // namespace gpu
