// The harness carries every format the program reads and writes: a test entry, compiled with
// the program, copies each of the light's textures through the program's own declarations.
#include <cstring>
#include <vector>

#include "gpu/gpu_formats.hpp"
#include "gpu/gpu_program.hpp"

namespace gpu {
namespace {

constexpr uint32_t size = 8;

const char* const probe = R"(
[numthreads(8, 8, 1)]
void CSProbeFormats(uint3 id : SV_DispatchThreadID) {
  int3 at = int3(id.xy, 0);
  Output[id.xy] = ScatterTex.Load(at);
  AccumOut[id.xy] = AccumTex.Load(at);
  GlowOut[id.xy] = GlowTex.Load(at);
  uint i = (id.y * 8u + id.x) * 32u;
  GlobalsOut.Store4(i, asuint(float4(DepthTex.Load(at), ShadowTex.Load(int4(id.xy, 2, 0)),
                                     PointShadowTex.Load(at), PointCubeTex.Load(int4(id.xy, 5, 0)))));
  GlobalsOut.Store4(i + 16u, asuint(float4(TerrainShadowTex.Load(int4(id.xy, 1, 0)), 0.0, 0.0, 0.0)));
}
)";

// Texel values each format holds exactly.
float scatter(uint32_t x, uint32_t y, int c) {
  const float v[4] = {0.25f * x, 0.5f * y, -1.0f * (x + y), 1024.0f + x};
  return v[c];
}
float accum(uint32_t x, uint32_t y, int c) { return c == 0 ? (x + 8.0f * y) / 64.0f : -0.125f * x; }
float glow(uint32_t x, uint32_t y, int c) {
  const float v[3] = {0.25f * x, 0.5f * y, 0.125f * (x + y)};
  return v[c];
}
float depth(uint32_t x, uint32_t y, uint32_t layer) { return 0.125f * layer + (x + 8.0f * y) / 1024.0f; }
uint16_t terrain(uint32_t x, uint32_t y, uint32_t layer) {
  return static_cast<uint16_t>(x * 1000 + y * 7 + layer * 30000);
}

template <typename T>
std::vector<T> texels(uint32_t layers, uint32_t per_texel, T (*value)(uint32_t, uint32_t, uint32_t, uint32_t)) {
  std::vector<T> out;
  for (uint32_t l = 0; l < layers; ++l)
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x)
        for (uint32_t c = 0; c < per_texel; ++c) out.push_back(value(x, y, l, c));
  return out;
}

TEST_F(GpuTest, EveryFormatOfTheLightReachesTheProgramAndBack) {
  Pipeline* p = pipeline(program_text() + probe, "CSProbeFormats");
  ASSERT_NE(p, nullptr);

  Texture* scatter_tex = vk.make_texture(Format::rgba16f, size, size, 1, true);
  Texture* accum_tex = vk.make_texture(Format::rg16f, size, size, 1, true);
  Texture* glow_tex = vk.make_texture(Format::r11g11b10f, size, size, 1, true);
  Texture* depth_tex = vk.make_texture(Format::d32, size, size, 1, false);
  Texture* shadow_tex = vk.make_texture(Format::d32, size, size, 4, false);
  Texture* atlas_tex = vk.make_texture(Format::r16f, size, size, 1, false);
  Texture* cubes_tex = vk.make_texture(Format::r32f, size, size, 6, false);
  Texture* terrain_tex = vk.make_texture(Format::r16_unorm, size, size, 2, false);
  Texture* out_scatter = vk.make_texture(Format::rgba16f, size, size, 1, true);
  Texture* out_accum = vk.make_texture(Format::rg16f, size, size, 1, true);
  Texture* out_glow = vk.make_texture(Format::r11g11b10f, size, size, 1, true);
  Buffer* raw = vk.make_buffer(size * size * 32);
  for (const void* made :
       {(const void*)scatter_tex, (const void*)accum_tex, (const void*)glow_tex, (const void*)depth_tex,
        (const void*)shadow_tex, (const void*)atlas_tex, (const void*)cubes_tex, (const void*)terrain_tex,
        (const void*)out_scatter, (const void*)out_accum, (const void*)out_glow, (const void*)raw})
    ASSERT_NE(made, nullptr);

  auto halves = [](std::vector<float> v) {
    std::vector<uint16_t> h;
    for (float f : v) h.push_back(half_from_float(f));
    return h;
  };
  auto upload = [&](const Texture* t, const auto& data) {
    ASSERT_TRUE(vk.upload(t, data.data(), data.size() * sizeof(data[0])));
  };
  upload(scatter_tex, halves(texels<float>(1, 4, [](uint32_t x, uint32_t y, uint32_t, uint32_t c) {
           return scatter(x, y, static_cast<int>(c));
         })));
  upload(accum_tex, halves(texels<float>(1, 2, [](uint32_t x, uint32_t y, uint32_t, uint32_t c) {
           return accum(x, y, static_cast<int>(c));
         })));
  upload(glow_tex, texels<uint32_t>(1, 1, [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
           return pack_r11g11b10(glow(x, y, 0), glow(x, y, 1), glow(x, y, 2));
         }));
  upload(depth_tex, texels<float>(1, 1, [](uint32_t x, uint32_t y, uint32_t l, uint32_t) { return depth(x, y, l); }));
  upload(shadow_tex, texels<float>(4, 1, [](uint32_t x, uint32_t y, uint32_t l, uint32_t) { return depth(x, y, l); }));
  upload(atlas_tex,
         halves(texels<float>(1, 1, [](uint32_t x, uint32_t y, uint32_t, uint32_t) { return 0.5f * depth(x, y, 3); })));
  upload(cubes_tex, texels<float>(6, 1, [](uint32_t x, uint32_t y, uint32_t l, uint32_t) { return -depth(x, y, l); }));
  upload(terrain_tex,
         texels<uint16_t>(2, 1, [](uint32_t x, uint32_t y, uint32_t l, uint32_t) { return terrain(x, y, l); }));

  LightBindings b;
  b.textures[0] = depth_tex;
  b.textures[1] = shadow_tex;
  b.textures[2] = scatter_tex;
  b.textures[3] = accum_tex;
  b.textures[4] = glow_tex;
  b.textures[5] = atlas_tex;
  b.textures[6] = cubes_tex;
  b.textures[7] = terrain_tex;
  b.output = out_scatter;
  b.accum_out = out_accum;
  b.glow_out = out_glow;
  b.globals_out = {raw, 0, raw->size};
  std::string error;
  ASSERT_TRUE(vk.dispatch(p, b, 1, 1, 1, &error)) << error;

  std::vector<uint8_t> s = vk.download(out_scatter), a = vk.download(out_accum), g = vk.download(out_glow);
  ASSERT_EQ(s.size(), size * size * 8u);
  ASSERT_EQ(a.size(), size * size * 4u);
  ASSERT_EQ(g.size(), size * size * 4u);
  const auto* raw_values = static_cast<const float*>(raw->mapped);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
      size_t t = y * size + x;
      uint16_t h[4];
      std::memcpy(h, &s[t * 8], 8);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(float_from_half(h[c]), scatter(x, y, c)) << "Output " << c;
      std::memcpy(h, &a[t * 4], 4);
      for (int c = 0; c < 2; ++c) EXPECT_EQ(float_from_half(h[c]), accum(x, y, c)) << "AccumOut " << c;
      uint32_t packed;
      std::memcpy(&packed, &g[t * 4], 4);
      float rgb[3];
      unpack_r11g11b10(packed, &rgb[0], &rgb[1], &rgb[2]);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], glow(x, y, c)) << "GlowOut " << c;

      const float* r = raw_values + t * 8;
      EXPECT_EQ(r[0], depth(x, y, 0)) << "DepthTex";
      EXPECT_EQ(r[1], depth(x, y, 2)) << "ShadowTex layer 2";
      EXPECT_EQ(r[2], 0.5f * depth(x, y, 3)) << "PointShadowTex";
      EXPECT_EQ(r[3], -depth(x, y, 5)) << "PointCubeTex layer 5";
      EXPECT_NEAR(r[4], terrain(x, y, 1) / 65535.0f, 1e-6f) << "TerrainShadowTex layer 1";
    }
  }
}

}  // namespace
}  // namespace gpu
