#include "gpu/gpu_light_fixture.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/gpu_formats.hpp"

namespace gpu {
namespace {

constexpr float sky_distance = 10000.0f;

float frac(float x) { return x - std::floor(x); }

std::vector<uint16_t> halves(const std::vector<Texel>& texels) {
  std::vector<uint16_t> out;
  out.reserve(texels.size() * 4);
  for (const Texel& t : texels)
    for (float v : {t.r, t.g, t.b, t.a}) out.push_back(half_from_float(v));
  return out;
}

std::vector<uint16_t> halves(const std::vector<std::array<float, 2>>& texels) {
  std::vector<uint16_t> out;
  out.reserve(texels.size() * 2);
  for (const auto& t : texels)
    for (float v : t) out.push_back(half_from_float(v));
  return out;
}

std::vector<uint32_t> packed(const std::vector<std::array<float, 3>>& texels) {
  std::vector<uint32_t> out;
  out.reserve(texels.size());
  for (const auto& t : texels) out.push_back(pack_r11g11b10(t[0], t[1], t[2]));
  return out;
}

std::vector<Texel> texels_of(const std::vector<uint8_t>& raw) {
  std::vector<Texel> out(raw.size() / 8);
  for (size_t i = 0; i < out.size(); ++i) {
    uint16_t h[4];
    std::memcpy(h, raw.data() + i * 8, 8);
    out[i] = {float_from_half(h[0]), float_from_half(h[1]), float_from_half(h[2]), float_from_half(h[3])};
  }
  return out;
}

}  // namespace

// ---- Formulas of the light -------------------------------------------------------------------

Marched march(const renderer::Constants& c, Vec3 dir, float length, float jitter, int steps, const Visibility& cascades,
              const Visibility& terrain) {
  Marched m;
  const float ds = length / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    const float t = (static_cast<float>(i) + jitter) / static_cast<float>(steps);
    const float h = dir.z * t * length;
    const float sigma = c.Fog.x * std::exp(-std::max(h, -60.0f) / c.Fog.y);
    const float s = std::exp(-sigma * ds);
    const float scattered = m.transmittance * (1.0f - s);
    const float lit = scattered * (cascades ? cascades(t) : 1.0f);
    m.light += lit * (terrain ? terrain(t) : 1.0f);
    m.cascades += lit;
    m.lit += scattered;
    m.transmittance *= s;
  }
  return m;
}

Marched march_twice(const renderer::Constants& c, Vec3 dir, float length, float jitter, int steps,
                    const Visibility& cascades, const Visibility& terrain) {
  const Marched a = march(c, dir, length, jitter, steps, cascades, terrain);
  const Marched b = march(c, dir, length, frac(jitter + 0.5f), steps, cascades, terrain);
  return {(a.light + b.light) * 0.5f, (a.transmittance + b.transmittance) * 0.5f, (a.lit + b.lit) * 0.5f,
          (a.cascades + b.cascades) * 0.5f};
}

float scatter_jitter(uint32_t x, uint32_t y, uint32_t frame) {
  const float noise =
      frac(52.9829189f * frac(static_cast<float>(x) * 0.06711056f + static_cast<float>(y) * 0.00583715f));
  return frac(noise + static_cast<float>(frame % 1024u) * 0.618034f);
}

Vec3 haze_color_toward(const renderer::Constants& c, Vec3 dir) {
  const float cosine = dot(dir, normalize(Vec3{c.SunDir.x, c.SunDir.y, c.SunDir.z}));
  const renderer::f4& across = c.HazeColor[1];
  const renderer::f4& end = cosine >= 0.0f ? c.HazeColor[0] : c.HazeColor[2];
  const float k = std::fabs(cosine);
  return {across.x + (end.x - across.x) * k, across.y + (end.y - across.y) * k, across.z + (end.z - across.z) * k};
}

::testing::AssertionResult near_half(float actual, float expected, float units) {
  const float magnitude = std::fabs(expected);
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  const float ulp = magnitude < 6.103515625e-5f ? 5.9604645e-8f : std::ldexp(1.0f, exponent - 11);
  const float allowed = units * ulp + 1e-6f * magnitude;
  if (std::fabs(actual - expected) <= allowed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << allowed << " of " << expected;
}

float as_half(float value) { return float_from_half(half_from_float(value)); }

// ---- The frame -------------------------------------------------------------------------------

void LightPassTest::SetUp() {
  GpuTest::SetUp();
  if (HasFatalFailure() || IsSkipped()) return;
  c = renderer::Constants{};
  c.Params = {1.0f, 0.0f, 0.0005f, 0.0f};
  c.SunDir = {0.0f, 0.0f, 1.0f, 0.0f};
  c.SunColor = {1.0f, 1.0f, 1.0f, 0.0f};
  c.Fog = {0.002f, 100.0f, 0.0f, 0.15f};
  c.March = {600.0f, 32.0f, 0.0f, 0.0f};
  c.Haze = {0.8f, 0.6f, 0.0f, 0.0f};
  c.HazeColor[0] = {1.0f, 0.875f, 0.75f, 0.0f};     // toward the sun
  c.HazeColor[1] = {0.625f, 0.6875f, 0.75f, 0.0f};  // across
  c.HazeColor[2] = {0.375f, 0.5f, 0.625f, 0.0f};    // away
  c.Frame = {1u, 0u, 0u, 0u};
  resize(4, 4, 4, 4);
  aim(camera);
}

void LightPassTest::resize(uint32_t image_width, uint32_t image_height, uint32_t light_width, uint32_t light_height,
                           uint32_t shadow_width, uint32_t shadow_height) {
  c.OutputSize = {image_width, image_height, light_width, light_height};
  c.InputSize = {image_width, image_height, shadow_width, shadow_height};
  const float w = static_cast<float>(image_width), h = static_cast<float>(image_height);
  c.DepthRect = {0.0f, 0.0f, w, h};
  c.OutputRect = {0.0f, 0.0f, w, h};
  const size_t pixels = size_t{image_width} * image_height, texels = size_t{light_width} * light_height;
  depth.assign(pixels, 0.0f);
  shadow.assign(size_t{shadow_width} * shadow_height * 4, 1.0f);
  scatter.assign(texels, Texel{0.0f, 1.0f, sky_distance, 0.0f});
  scatter_out.assign(texels, Texel{});
  accum_history.assign(pixels, {0.0f, 0.0f});
  accum_out.assign(pixels, {0.0f, 0.0f});
  glow_history.assign(pixels, {0.0f, 0.0f, 0.0f});
  glow_out.assign(pixels, {0.0f, 0.0f, 0.0f});
  image.assign(pixels, Texel{0.5f, 0.5f, 0.5f, 1.0f});
  atlas.assign(size_t{atlas_size} * atlas_size, 0.0f);
  cubes.assign(size_t{cube_size} * cube_size * 6 * cube_count, 1.0f);
  terrain.assign(size_t{terrain_size} * terrain_size * terrain_layers, 0);
}

void LightPassTest::resize_depth(uint32_t width, uint32_t height) {
  c.InputSize.x = width;
  c.InputSize.y = height;
  c.DepthRect = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  depth.assign(size_t{width} * height, 0.0f);
}

void LightPassTest::aim(const Camera& to) {
  camera = to;
  to.inv_view_proj(c.InvViewProj);
  c.CameraPos = row_of(to.position, 0.0f);
  aim_previous(to);
}

void LightPassTest::aim_previous(const Camera& to) {
  to.view_proj(c.PrevViewProj);
  c.PrevCameraPos = row_of(to.position, 0.0f);
}

void LightPassTest::set_cascade(int index, const Cascade& cascade) { cascade.rows(&c.Cascades[4 * index]); }

void LightPassTest::fill_depth(const std::function<float(float u, float v)>& distance) {
  const uint32_t w = c.InputSize.x, h = c.InputSize.y;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
      depth[size_t{y} * w + x] = camera.depth(u, v, distance(u, v));
    }
  }
}

void LightPassTest::fill_shadow(int index, const Cascade& cascade,
                                const std::function<float(float x, float y)>& height) {
  const uint32_t w = c.InputSize.z, h = c.InputSize.w;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Vec3 at = cascade.world_at((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                                       (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
      const float stored = (cascade.centre.z - height(at.x, at.y)) / cascade.depth_range;
      shadow[(size_t{static_cast<uint32_t>(index)} * h + y) * w + x] = std::clamp(stored, 0.0f, 1.0f);
    }
  }
}

const Texture* LightPassTest::texture(Format format, uint32_t width, uint32_t height, uint32_t layers, bool storage,
                                      bool array_view, const void* texels, size_t bytes) {
  Texture* t = vk.make_texture(format, width, height, layers, storage, array_view);
  if (t == nullptr) {
    ADD_FAILURE() << "a texture could not be made";
    return nullptr;
  }
  if (!vk.upload(t, texels, bytes)) ADD_FAILURE() << "a texture could not be filled";
  return t;
}

bool LightPassTest::bind_inputs(LightBindings* b) {
  const uint32_t iw = image_width(), ih = image_height(), lw = light_width(), lh = light_height();
  const uint32_t sw = c.InputSize.z, sh = c.InputSize.w;
  b->constants = {vk.make_buffer(2048), 0, 2048};  // a constant ring slot
  Buffer* rows = vk.make_buffer(sizeof(terrain_rows));
  if (b->constants.buffer == nullptr || rows == nullptr) {
    ADD_FAILURE() << "a buffer could not be made";
    return false;
  }
  std::memcpy(b->constants.buffer->mapped, &c, sizeof(c));
  std::memcpy(rows->mapped, terrain_rows.data(), sizeof(terrain_rows));
  b->terrain_rows = {rows, 0, sizeof(terrain_rows)};

  b->textures[0] = texture(Format::d32, c.InputSize.x, c.InputSize.y, 1, false, false, depth.data(), depth.size() * 4);
  b->textures[1] = texture(Format::d32, sw, sh, 4, false, true, shadow.data(), shadow.size() * 4);
  const auto light = halves(scatter);
  b->textures[2] = texture(Format::rgba16f, lw, lh, 1, false, false, light.data(), light.size() * 2);
  const auto accum = halves(accum_history);
  b->textures[3] = texture(Format::rg16f, iw, ih, 1, false, false, accum.data(), accum.size() * 2);
  const auto glow = packed(glow_history);
  b->textures[4] = texture(Format::r11g11b10f, iw, ih, 1, false, false, glow.data(), glow.size() * 4);
  std::vector<uint16_t> atlas_halves;
  for (float v : atlas) atlas_halves.push_back(half_from_float(v));
  b->textures[5] =
      texture(Format::r16f, atlas_size, atlas_size, 1, false, false, atlas_halves.data(), atlas_halves.size() * 2);
  b->textures[6] =
      texture(Format::r32f, cube_size, cube_size, 6 * cube_count, false, true, cubes.data(), cubes.size() * 4);
  b->textures[7] = texture(Format::r16_unorm, terrain_size, terrain_size, terrain_layers, false, true, terrain.data(),
                           terrain.size() * 2);
  for (const Texture* t : b->textures)
    if (t == nullptr) return false;
  return true;
}

std::vector<Texel> LightPassTest::run_scatter(std::array<uint32_t, 4>* sums) {
  if (scatter_ == nullptr) scatter_ = pipeline(program_text(), "CSScatter");
  LightBindings b;
  if (scatter_ == nullptr || !bind_inputs(&b)) return {};
  const uint32_t iw = image_width(), ih = image_height(), lw = light_width(), lh = light_height();
  const auto out = halves(scatter_out);
  const Texture* output = texture(Format::rgba16f, lw, lh, 1, true, false, out.data(), out.size() * 2);
  // The composite's outputs stay bound from the last render; the scatter pass leaves them be.
  const auto accum = halves(accum_out);
  b.accum_out = texture(Format::rg16f, iw, ih, 1, true, false, accum.data(), accum.size() * 2);
  const auto glow = packed(glow_out);
  b.glow_out = texture(Format::r11g11b10f, iw, ih, 1, true, false, glow.data(), glow.size() * 4);
  Buffer* sums_buffer = vk.make_buffer(16);
  if (output == nullptr || b.accum_out == nullptr || b.glow_out == nullptr || sums_buffer == nullptr) return {};
  if (sums != nullptr) std::memcpy(sums_buffer->mapped, sums->data(), 16);
  b.output = output;
  b.globals_out = {sums_buffer, 0, 16};
  std::string error;
  if (!vk.dispatch(scatter_, b, (lw + 7) / 8, (lh + 7) / 8, 1, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  if (sums != nullptr) std::memcpy(sums->data(), sums_buffer->mapped, 16);
  return texels_of(vk.download(output));
}

CompositeOutput LightPassTest::run_composite() {
  CompositeOutput result;
  if (composite_ == nullptr) composite_ = pipeline(program_text(), "CSComposite");
  LightBindings b;
  if (composite_ == nullptr || !bind_inputs(&b)) return result;
  const uint32_t iw = image_width(), ih = image_height();
  const auto pixels = halves(image);
  const Texture* output = texture(Format::rgba16f, iw, ih, 1, true, false, pixels.data(), pixels.size() * 2);
  const auto accum = halves(accum_out);
  const Texture* accum_written = texture(Format::rg16f, iw, ih, 1, true, false, accum.data(), accum.size() * 2);
  const auto glow = packed(glow_out);
  const Texture* glow_written = texture(Format::r11g11b10f, iw, ih, 1, true, false, glow.data(), glow.size() * 4);
  Buffer* lights = vk.make_buffer(lights_buffer.size());
  if (output == nullptr || accum_written == nullptr || glow_written == nullptr || lights == nullptr) return result;
  std::memcpy(lights->mapped, lights_buffer.data(), lights_buffer.size());
  b.output = output;
  b.accum_out = accum_written;
  b.glow_out = glow_written;
  b.globals_out = {lights, 0, lights->size};
  std::string error;
  if (!vk.dispatch(composite_, b, (iw + 7) / 8, (ih + 7) / 8, 1, &error)) {
    ADD_FAILURE() << error;
    return result;
  }
  result.image = texels_of(vk.download(output));
  const std::vector<uint8_t> accum_raw = vk.download(accum_written);
  result.accum.resize(accum_raw.size() / 4);
  for (size_t i = 0; i < result.accum.size(); ++i) {
    uint16_t h[2];
    std::memcpy(h, accum_raw.data() + i * 4, 4);
    result.accum[i] = {float_from_half(h[0]), float_from_half(h[1])};
  }
  const std::vector<uint8_t> glow_raw = vk.download(glow_written);
  result.glow.resize(glow_raw.size() / 4);
  for (size_t i = 0; i < result.glow.size(); ++i) {
    uint32_t texel = 0;
    std::memcpy(&texel, glow_raw.data() + i * 4, 4);
    unpack_r11g11b10(texel, &result.glow[i][0], &result.glow[i][1], &result.glow[i][2]);
  }
  return result;
}

bool LightPassTest::run_pick_lights(const std::vector<renderer::f4>& rows) {
  if (pick_lights_ == nullptr) pick_lights_ = pipeline(program_text(), "CSPickLights");
  LightBindings b;
  if (pick_lights_ == nullptr || !bind_inputs(&b)) return false;
  Buffer* game_rows = vk.make_buffer(rows.size() * sizeof(renderer::f4));
  Buffer* lights = vk.make_buffer(lights_buffer.size());
  if (game_rows == nullptr || lights == nullptr) {
    ADD_FAILURE() << "a buffer could not be made";
    return false;
  }
  std::memcpy(game_rows->mapped, rows.data(), game_rows->size);
  std::memcpy(lights->mapped, lights_buffer.data(), lights_buffer.size());
  // The composite's outputs stay bound from the last render; the lights pass leaves them be.
  const auto pixels = halves(image);
  b.output = texture(Format::rgba16f, image_width(), image_height(), 1, true, false, pixels.data(), pixels.size() * 2);
  const auto accum = halves(accum_out);
  b.accum_out = texture(Format::rg16f, image_width(), image_height(), 1, true, false, accum.data(), accum.size() * 2);
  const auto glow = packed(glow_out);
  b.glow_out = texture(Format::r11g11b10f, image_width(), image_height(), 1, true, false, glow.data(), glow.size() * 4);
  if (b.output == nullptr || b.accum_out == nullptr || b.glow_out == nullptr) return false;
  b.game_globals = {game_rows, 0, game_rows->size};
  b.globals_out = {lights, 0, lights->size};
  std::string error;
  if (!vk.dispatch(pick_lights_, b, 1, 1, 1, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  std::memcpy(lights_buffer.data(), lights->mapped, lights_buffer.size());
  return true;
}

std::vector<float> LightPassTest::run_probe(const std::string& source, const char* entry,
                                            const std::vector<renderer::f4>& rows, uint32_t words) {
  Pipeline*& probe = probes_[entry];
  if (probe == nullptr) probe = pipeline(program_text() + source, entry);
  LightBindings b;
  if (probe == nullptr || rows.empty() || !bind_inputs(&b)) return {};
  Buffer* game_rows = vk.make_buffer(rows.size() * sizeof(renderer::f4));
  Buffer* out = vk.make_buffer(rows.size() * words * 4);
  const auto pixels = halves(image);
  b.output = texture(Format::rgba16f, image_width(), image_height(), 1, true, false, pixels.data(), pixels.size() * 2);
  const auto accum = halves(accum_out);
  b.accum_out = texture(Format::rg16f, image_width(), image_height(), 1, true, false, accum.data(), accum.size() * 2);
  const auto glow = packed(glow_out);
  b.glow_out = texture(Format::r11g11b10f, image_width(), image_height(), 1, true, false, glow.data(), glow.size() * 4);
  if (game_rows == nullptr || out == nullptr || b.output == nullptr || b.accum_out == nullptr || b.glow_out == nullptr)
    return {};
  std::memcpy(game_rows->mapped, rows.data(), game_rows->size);
  b.game_globals = {game_rows, 0, game_rows->size};
  b.globals_out = {out, 0, out->size};
  std::string error;
  if (!vk.dispatch(probe, b, static_cast<uint32_t>(rows.size()), 1, 1, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<float> values(rows.size() * words);
  std::memcpy(values.data(), out->mapped, values.size() * 4);
  return values;
}

}  // namespace gpu
