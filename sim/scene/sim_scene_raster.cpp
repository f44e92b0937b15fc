// The built-in scene's rasteriser: triangles into depth targets, in bands of rows on worker
// threads. Set-up in double precision, so that a texel's depth is the plane's depth at its
// centre to within float rounding however large the triangle is on screen.
#include "sim/scene/sim_scene_raster.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace sim::raster {
namespace {

struct Clip {
  double x, y, z, w;
};

// A triangle in texel space: corners, depths, the texels it may cover.
struct Prepared {
  double x[3], y[3], z[3];  // texel position of the corners (centres at + 0.5), depth
  int x0, x1, y0, y1;       // texel bounds, inclusive
  uint32_t id;              // index of the scene triangle
};

Clip to_clip(const Rows& r, Vec3 p) {
  auto row = [&](int i) {
    return double(r.m[i][0]) * p.x + double(r.m[i][1]) * p.y + double(r.m[i][2]) * p.z + double(r.m[i][3]);
  };
  return {row(0), row(1), row(2), row(3)};
}

// Cuts a triangle to the part with w >= near (Sutherland-Hodgman against one plane).
int clip_near(const Clip in[3], double near, Clip out[4]) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const Clip &a = in[i], &b = in[(i + 1) % 3];
    const bool a_in = a.w >= near, b_in = b.w >= near;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      const double t = (near - a.w) / (b.w - a.w);
      out[n++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, near};
    }
  }
  return n;
}

void add_prepared(const Clip c[3], uint32_t id, const Target& t, std::vector<Prepared>* out) {
  Prepared p;
  for (int k = 0; k < 3; ++k) {
    p.x[k] = (c[k].x / c[k].w * 0.5 + 0.5) * t.width;
    p.y[k] = (0.5 - c[k].y / c[k].w * 0.5) * t.height;
    p.z[k] = c[k].z / c[k].w;
  }
  const double area = (p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.y[1] - p.y[0]) * (p.x[2] - p.x[0]);
  if (!(std::fabs(area) > 1e-12)) return;
  const double lo_x = std::min({p.x[0], p.x[1], p.x[2]}), hi_x = std::max({p.x[0], p.x[1], p.x[2]});
  const double lo_y = std::min({p.y[0], p.y[1], p.y[2]}), hi_y = std::max({p.y[0], p.y[1], p.y[2]});
  p.x0 = static_cast<int>(std::max(0.0, std::ceil(lo_x - 0.5)));
  p.y0 = static_cast<int>(std::max(0.0, std::ceil(lo_y - 0.5)));
  p.x1 = static_cast<int>(std::min(double(t.width) - 1, std::floor(hi_x - 0.5)));
  p.y1 = static_cast<int>(std::min(double(t.height) - 1, std::floor(hi_y - 0.5)));
  if (p.x0 > p.x1 || p.y0 > p.y1) return;
  p.id = id;
  out->push_back(p);
}

// Fills the texels of one triangle within rows [row0, row1).
void fill(const Prepared& p, int row0, int row1, const Target& t) {
  const int y0 = std::max(p.y0, row0), y1 = std::min(p.y1, row1 - 1);
  if (y0 > y1) return;
  // Edge k runs from corner k+1 to corner k+2; its function is the weight of corner k.
  double ex[3], ey[3], e0[3];
  for (int k = 0; k < 3; ++k) {
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    ex[k] = p.y[a] - p.y[b];
    ey[k] = p.x[b] - p.x[a];
    e0[k] = p.x[a] * p.y[b] - p.y[a] * p.x[b];
  }
  const double area = e0[0] + e0[1] + e0[2];
  const double inv = 1.0 / area;
  for (int k = 0; k < 3; ++k) {
    ex[k] *= inv;
    ey[k] *= inv;
    e0[k] *= inv;
  }
  for (int j = y0; j <= y1; ++j) {
    const double cy = j + 0.5;
    float* depth = t.depth + size_t(j) * t.width;
    uint32_t* ids = t.ids != nullptr ? t.ids + size_t(j) * t.width : nullptr;
    for (int i = p.x0; i <= p.x1; ++i) {
      const double cx = i + 0.5;
      const double w0 = ex[0] * cx + ey[0] * cy + e0[0];
      const double w1 = ex[1] * cx + ey[1] * cy + e0[1];
      const double w2 = ex[2] * cx + ey[2] * cy + e0[2];
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const float z = static_cast<float>(w0 * p.z[0] + w1 * p.z[1] + w2 * p.z[2]);
      if (t.reversed ? !(z > depth[i]) : !(z < depth[i] && z >= 0.0f)) continue;
      depth[i] = z;
      if (ids != nullptr) ids[i] = p.id;
    }
  }
}

uint32_t worker_count() {
  const uint32_t n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

}  // namespace

void parallel(uint32_t count, const std::function<void(uint32_t, uint32_t)>& body) {
  const uint32_t workers = std::min(worker_count(), std::max(count, 1u));
  if (workers <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::thread> threads;
  for (uint32_t w = 0; w < workers; ++w) {
    const uint32_t first = count * w / workers, end = count * (w + 1) / workers;
    threads.emplace_back([&body, first, end] { body(first, end); });
  }
  for (auto& th : threads) th.join();
}

void draw(const std::vector<SceneTriangle>& triangles, const Rows& rows, Vec3 origin, bool perspective,
          bool casters_only, const Target& target) {
  std::vector<Prepared> prepared;
  prepared.reserve(triangles.size() / 4);
  for (uint32_t i = 0; i < triangles.size(); ++i) {
    const SceneTriangle& tri = triangles[i];
    if (casters_only && !tri.casts_shadow) continue;
    const Clip c[3] = {to_clip(rows, tri.a - origin), to_clip(rows, tri.b - origin), to_clip(rows, tri.c - origin)};
    if (!perspective) {
      add_prepared(c, i, target, &prepared);
      continue;
    }
    Clip cut[4];
    const int n = clip_near(c, camera_near, cut);
    for (int k = 1; k + 1 < n; ++k) {
      const Clip fan[3] = {cut[0], cut[k], cut[k + 1]};
      add_prepared(fan, i, target, &prepared);
    }
  }
  // Bands of rows, interleaved so that every worker gets its share of the busy middle.
  constexpr int band = 16;
  const uint32_t bands = (target.height + band - 1) / band;
  parallel(bands, [&](uint32_t first, uint32_t end) {
    for (uint32_t b = first; b < end; ++b) {
      const uint32_t mixed = (b * 7919u) % bands;  // 7919 is prime: a permutation of the bands
      const int row0 = static_cast<int>(mixed) * band, row1 = std::min(row0 + band, static_cast<int>(target.height));
      for (const Prepared& p : prepared) fill(p, row0, row1, target);
    }
  });
}

}  // namespace sim::raster
