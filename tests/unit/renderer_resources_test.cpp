// The renderer's own objects: the light textures (their size, remaking and retirement), the
// buffers and rings as the host is asked for them, and every creation made to fail once.
#include <string>
#include <vector>

#include "renderer/renderer_release.hpp"
#include "renderer/renderer_resources.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererResourcesTest : public RendererTest {};

TEST(RendererLightSize, IsTheCeilingOfTheImageOverTheDivisor) {
  struct Case {
    const char* label;
    uint32_t image, divisor, light;
  };
  const Case cases[] = {{"even_half", 1920, 2, 960}, {"odd_half", 1921, 2, 961},   {"odd_height_half", 1081, 2, 541},
                        {"quarter", 2160, 4, 540},   {"quarter_up", 2161, 4, 541}, {"one_texel", 1, 4, 1}};
  for (const Case& c : cases) EXPECT_EQ(renderer::light_size(c.image, c.divisor), c.light) << c.label;
}

// The scatter texture follows the image, under an upscaler too (its depth smaller than the image),
// at a quarter for LightResolution 4; for 0 (auto) at half up to 2560x1440 pixels and at a
// quarter above; at half for every other value.
TEST(RendererLightSize, FollowsTheImageAndTheLightResolution) {
  struct Case {
    const char* label;
    uint32_t image_width, image_height, depth_width, depth_height;
    int32_t light_resolution;
    uint32_t width, height;
  };
  const Case cases[] = {{"half", 3840, 2160, 3840, 2160, 2, 1920, 1080},
                        {"quarter", 3840, 2160, 3840, 2160, 4, 960, 540},
                        {"any other value is half", 1921, 1081, 1921, 1081, 3, 961, 541},
                        {"under an upscaler the image decides", 3840, 2160, 2560, 1440, 2, 1920, 1080},
                        {"quarter under an upscaler", 3840, 2160, 1920, 1080, 4, 960, 540},
                        {"auto at 1920x1080 is half", 1920, 1080, 1920, 1080, 0, 960, 540},
                        {"auto at 2560x1440 is half", 2560, 1440, 2560, 1440, 0, 1280, 720},
                        {"auto a column past 2560x1440 is a quarter", 2561, 1440, 2561, 1440, 0, 641, 360},
                        {"auto at 3440x1440 (more pixels) is a quarter", 3440, 1440, 3440, 1440, 0, 860, 360},
                        {"auto at 3840x2160 is a quarter", 3840, 2160, 3840, 2160, 0, 960, 540},
                        {"auto under an upscaler: the image decides", 3840, 2160, 2560, 1440, 0, 960, 540},
                        {"auto at 1440x2560 (portrait) is half", 1440, 2560, 1440, 2560, 0, 720, 1280}};
  for (const Case& c : cases) {
    const renderer::LightExtent light =
        renderer::light_extent_for(c.image_width, c.image_height, c.depth_width, c.depth_height, c.light_resolution);
    EXPECT_EQ(light.width, c.width) << c.label;
    EXPECT_EQ(light.height, c.height) << c.label;
  }
}

TEST_F(RendererResourcesTest, LightTexturesAreMadeAsThePassesUseThem) {
  start(1921, 1081);
  ASSERT_TRUE(render());
  renderer::Renderer& r = addon().renderer;
  struct Pair {
    const char* label;
    renderer::TexturePair* pair;
    uint32_t width, height, format;
  };
  const Pair pairs[] = {{"scatter", &r.scatter, 961, 541, host::fmt::r16g16b16a16_float},
                        {"accumulation", &r.accumulation, 1921, 1081, host::fmt::r16g16_float},
                        {"glow", &r.glow, 1921, 1081, host::fmt::r11g11b10_float}};
  for (const Pair& p : pairs) {
    for (const renderer::LightTexture& t : p.pair->member) {
      SCOPED_TRACE(p.label);
      const host::resource_desc d = device->resource_desc_of(t.texture);
      EXPECT_EQ(d.type, host::resource_type::texture_2d);
      EXPECT_EQ(d.texture.width, p.width);
      EXPECT_EQ(d.texture.height, p.height);
      EXPECT_EQ(d.texture.format, p.format);
      EXPECT_EQ(d.texture.depth_or_layers, 1);
      EXPECT_EQ(d.texture.levels, 1);
      EXPECT_EQ(d.texture.samples, 1);
      EXPECT_EQ(d.heap, host::memory_heap::gpu_only);
      EXPECT_EQ(d.usage, host::usage::shader_resource | host::usage::unordered_access);
      EXPECT_EQ(device->initial_state_of(t.texture), host::usage::unordered_access);
      for (host::resource_view v : {t.srv, t.uav}) {
        const host::resource_view_desc vd = device->view_desc_of(v);
        EXPECT_EQ(vd.type, host::resource_view_type::texture_2d);
        EXPECT_EQ(vd.format, p.format);
        EXPECT_EQ((std::vector<uint32_t>{vd.texture.first_level, vd.texture.levels, vd.texture.first_layer,
                                         vd.texture.layers}),
                  (std::vector<uint32_t>{0, 1, 0, 1}));
        EXPECT_EQ(device->resource_of(v), t.texture);
      }
    }
  }
  EXPECT_EQ(r.light_width, 961u);
  EXPECT_EQ(r.light_height, 541u);
}

TEST_F(RendererResourcesTest, BuffersAndRingsAreMadeAsTheHostIsToKeepThem) {
  start();
  ASSERT_TRUE(render());
  renderer::Renderer& r = addon().renderer;
  using namespace host;
  struct Buffer {
    const char* label;
    resource buffer;
    uint64_t size;
    memory_heap heap;
    uint32_t usage, state;
    resource_view view;  // the raw view, when it has one
  };
  const Buffer buffers[] = {
      {"constant_ring", r.constant_ring, 32768, memory_heap::cpu_to_gpu, usage::constant_buffer, usage::cpu_access, {}},
      {"lights", r.lights_buffer.buffer, 6656, memory_heap::gpu_only, usage::unordered_access, usage::unordered_access,
       r.lights_buffer.view},
      {"globals", r.globals_buffer.buffer, 5632, memory_heap::gpu_only, usage::copy_source | usage::unordered_access,
       usage::unordered_access, r.globals_buffer.view},
      {"globals_ring", r.globals_ring.buffer, 45056, memory_heap::gpu_to_cpu, usage::copy_dest, usage::copy_dest, {}},
      {"haze_sums", r.haze_sums.buffer, 16, memory_heap::gpu_only,
       usage::copy_source | usage::copy_dest | usage::unordered_access, usage::unordered_access, r.haze_sums.view},
      {"zero", r.zero_buffer, 16, memory_heap::cpu_to_gpu, usage::copy_source, usage::cpu_access, {}},
      {"haze_sums_ring", r.haze_sums_ring.buffer, 128, memory_heap::gpu_to_cpu, usage::copy_dest, usage::copy_dest, {}},
      {"timestamp_ring", r.timestamp_ring.buffer, 128, memory_heap::gpu_to_cpu, usage::copy_dest, usage::copy_dest, {}},
  };
  for (const Buffer& b : buffers) {
    SCOPED_TRACE(b.label);
    const resource_desc d = device->resource_desc_of(b.buffer);
    EXPECT_EQ(d.type, resource_type::buffer);
    EXPECT_EQ(d.buffer.size, b.size);
    EXPECT_EQ(d.heap, b.heap);
    EXPECT_EQ(d.usage, b.usage);
    EXPECT_EQ(device->initial_state_of(b.buffer), b.state);
    if (b.view.handle == 0) continue;
    const resource_view_desc v = device->view_desc_of(b.view);
    EXPECT_EQ(v.type, resource_view_type::buffer);
    EXPECT_EQ(v.format, fmt::r32_typeless);
    EXPECT_EQ(v.buffer.offset, 0u);
    EXPECT_EQ(v.buffer.size, b.size) << "size / 4 raw elements";
  }
  uint8_t zeros[16];
  ASSERT_TRUE(device->read_buffer(r.zero_buffer, 0, zeros, sizeof(zeros)));
  EXPECT_EQ(std::vector<uint8_t>(zeros, zeros + 16), std::vector<uint8_t>(16, 0));
  EXPECT_NE(r.timestamp_heap, 0u);
  EXPECT_EQ(device->live_timestamp_heaps(), 1u);
}

TEST_F(RendererResourcesTest, ANewSizeOrDivisorRemakesAllThreePairsAndRetiresTheOld) {
  start();
  const host::resource larger = make_image(2560, 1440);
  struct Step {
    const char* label;
    int32_t light_resolution;
    bool larger_image;
    bool remade;
    uint32_t light_width;
  };
  const Step steps[] = {
      {"first", 2, false, true, 960},       {"same_again", 2, false, false, 960},
      {"quarter", 4, false, true, 480},     {"quarter_again", 4, false, false, 480},
      {"larger_image", 4, true, true, 640}, {"half_of_larger", 2, true, true, 1280},
  };
  renderer::Renderer& r = addon().renderer;
  size_t made = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    const host::resource before[6] = {r.scatter.member[0].texture,      r.scatter.member[1].texture,
                                      r.accumulation.member[0].texture, r.accumulation.member[1].texture,
                                      r.glow.member[0].texture,         r.glow.member[1].texture};
    const size_t retired = r.retired_textures.size();
    in.light_resolution = s.light_resolution;
    in.image = s.larger_image ? larger : game->image;
    ASSERT_TRUE(render());
    const host::resource after[6] = {r.scatter.member[0].texture,      r.scatter.member[1].texture,
                                     r.accumulation.member[0].texture, r.accumulation.member[1].texture,
                                     r.glow.member[0].texture,         r.glow.member[1].texture};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i] != before[i], s.remade) << "member " << i;
    EXPECT_EQ(r.light_width, s.light_width);
    if (s.remade) made += 1;
    const size_t newly_retired = before[0].handle == 0 ? 0 : (s.remade ? 6 : 0);
    ASSERT_EQ(r.retired_textures.size(), retired + newly_retired);
    for (size_t i = retired; i < r.retired_textures.size(); ++i) {
      EXPECT_EQ(r.retired_textures[i].texture, before[i - retired]) << "retired in order, with its views";
      EXPECT_NE(r.retired_textures[i].srv.handle, 0u);
      EXPECT_NE(r.retired_textures[i].uav.handle, 0u);
      EXPECT_EQ(r.retired_textures[i].tag, r.build_count);
    }
  }
  EXPECT_EQ(log_lines_containing("Sunweft: light textures made for a 1920x1080 image"), 2u);
  EXPECT_EQ(log_lines_containing("Sunweft: light textures made for a 2560x1440 image"), 2u);
  EXPECT_EQ(log_lines_containing("light textures made"), made);
}

TEST_F(RendererResourcesTest, RetiredLightTexturesGoAtThe17thPresentAfter) {
  start();
  ASSERT_TRUE(render());
  renderer::Renderer& r = addon().renderer;
  const renderer::LightTexture old = r.glow.member[1];
  in.light_resolution = 4;
  ASSERT_TRUE(render());  // retired at this build count
  for (int present = 1; present <= 16; ++present) {
    build();
    ASSERT_TRUE(device->resource_exists(old.texture)) << "destroyed at present " << present;
  }
  build();
  EXPECT_FALSE(device->resource_exists(old.texture));
  EXPECT_FALSE(device->view_exists(old.srv));
  EXPECT_FALSE(device->view_exists(old.uav));
  EXPECT_TRUE(r.retired_textures.empty());
  ASSERT_TRUE(render());
}

// ---- Every creation made to fail once ----------------------------------------------------------

enum class Creation { resource, view, timestamp_heap };

struct CreationCase {
  const char* label;
  Creation kind;
  int index;           // how many creations of that kind succeed first (in the order a first render makes them)
  const char* status;  // the renderer status after that render
  const char* absent;  // what the recorded render then lacks (for a render that goes ahead)
};
inline void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* running = "Running: 1920x1080, light at 960x540";
constexpr const char* no_texture = "Could not create the light texture";
constexpr const char* no_views = "Could not create views of the game's image or shadow map";

class CreationFailures : public RendererTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationFailures, FailQuietlyOrWithTheirTextLeakNothingAndTheNextRenderMakesThem) {
  const CreationCase& c = GetParam();
  start();
  switch (c.kind) {
    case Creation::resource:
      device->resource_creations_before_failing = c.index;
      device->fail_resource_creations = 1;
      break;
    case Creation::view:
      device->view_creations_before_failing = c.index;
      device->fail_view_creations = 1;
      break;
    case Creation::timestamp_heap:
      device->fail_timestamp_heaps = 1;
      break;
  }
  const bool goes_ahead = std::string(c.status) == running;
  EXPECT_EQ(render(), goes_ahead);
  EXPECT_EQ(status(), c.status);
  const std::vector<std::string> rows = recorded();
  if (goes_ahead) {
    EXPECT_FALSE(any_row_contains(rows, c.absent)) << c.absent;
    EXPECT_TRUE(any_row_contains(rows, "bind 0x800 composite"));
    EXPECT_FALSE(any_row_contains(rows, "none")) << "no empty descriptor is pushed";
  } else {
    EXPECT_TRUE(rows.empty());
  }
  EXPECT_EQ(device->fail_resource_creations + device->fail_view_creations + device->fail_timestamp_heaps, 0)
      << "the failure was reached";

  // The next render makes what is missing and records everything.
  list->clear_commands();
  ASSERT_TRUE(render());
  const std::vector<std::string> next = recorded();
  for (const char* part : {"timestamp times ", "copy zero+0 > sums+0 16", "bind 0x800 pick_lights",
                           "atlas.srv cubes.srv terrain.srv", "bind 0x800 copy_globals", "resolve times"})
    EXPECT_TRUE(any_row_contains(next, part)) << part;
  EXPECT_FALSE(any_row_contains(next, "none"));

  renderer::ReleaseRenderer(device);
  EXPECT_EQ(live(), game_objects) << "nothing of the renderer is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreationFailures,
    ::testing::Values(CreationCase{"constant_ring", Creation::resource, 0, no_texture, ""},
                      CreationCase{"scatter_0", Creation::resource, 1, no_texture, ""},
                      CreationCase{"scatter_1", Creation::resource, 2, no_texture, ""},
                      CreationCase{"accumulation_0", Creation::resource, 3, no_texture, ""},
                      CreationCase{"accumulation_1", Creation::resource, 4, no_texture, ""},
                      CreationCase{"glow_0", Creation::resource, 5, no_texture, ""},
                      CreationCase{"glow_1", Creation::resource, 6, no_texture, ""},
                      CreationCase{"stand_by_constants", Creation::resource, 7, no_texture, ""},
                      CreationCase{"stand_by_texture", Creation::resource, 8, no_texture, ""},
                      CreationCase{"stand_by_image", Creation::resource, 9, no_texture, ""},
                      CreationCase{"stand_by_buffer", Creation::resource, 10, no_texture, ""},
                      CreationCase{"haze_sums", Creation::resource, 11, running, "sums"},
                      CreationCase{"zero_buffer", Creation::resource, 12, running, "sums"},
                      CreationCase{"haze_sums_ring", Creation::resource, 13, running, "sums"},
                      CreationCase{"lights_buffer", Creation::resource, 14, running, "pick_lights"},
                      CreationCase{"timestamp_ring", Creation::resource, 15, running, "timestamp"},
                      CreationCase{"globals_buffer", Creation::resource, 16, running, "copy_globals"},
                      CreationCase{"globals_ring", Creation::resource, 17, running, "copy_globals"},
                      CreationCase{"scatter_0_srv", Creation::view, 0, no_texture, ""},
                      CreationCase{"scatter_0_uav", Creation::view, 1, no_texture, ""},
                      CreationCase{"scatter_1_srv", Creation::view, 2, no_texture, ""},
                      CreationCase{"scatter_1_uav", Creation::view, 3, no_texture, ""},
                      CreationCase{"accumulation_0_srv", Creation::view, 4, no_texture, ""},
                      CreationCase{"accumulation_0_uav", Creation::view, 5, no_texture, ""},
                      CreationCase{"accumulation_1_srv", Creation::view, 6, no_texture, ""},
                      CreationCase{"accumulation_1_uav", Creation::view, 7, no_texture, ""},
                      CreationCase{"glow_0_srv", Creation::view, 8, no_texture, ""},
                      CreationCase{"glow_0_uav", Creation::view, 9, no_texture, ""},
                      CreationCase{"glow_1_srv", Creation::view, 10, no_texture, ""},
                      CreationCase{"glow_1_uav", Creation::view, 11, no_texture, ""},
                      CreationCase{"image_view", Creation::view, 12, no_views, ""},
                      CreationCase{"shadow_map_view", Creation::view, 13, no_views, ""},
                      CreationCase{"atlas_view", Creation::view, 14, running, "atlas.srv"},
                      CreationCase{"cubes_view", Creation::view, 15, running, "cubes.srv"},
                      CreationCase{"terrain_view", Creation::view, 16, running, "terrain.srv"},
                      CreationCase{"stand_by_texture_view", Creation::view, 17, no_texture, ""},
                      CreationCase{"stand_by_texture_array_view", Creation::view, 18, no_texture, ""},
                      CreationCase{"stand_by_image_view", Creation::view, 19, no_texture, ""},
                      CreationCase{"stand_by_buffer_view", Creation::view, 20, no_texture, ""},
                      CreationCase{"haze_sums_view", Creation::view, 21, running, "sums"},
                      CreationCase{"lights_view", Creation::view, 22, running, "pick_lights"},
                      CreationCase{"globals_view", Creation::view, 23, running, "copy_globals"},
                      CreationCase{"timestamp_heap", Creation::timestamp_heap, 0, running, "timestamp"}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace test
