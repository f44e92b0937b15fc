// The views of the game's resources: how each is made, the caches, the drop when the game destroys
// a resource, and which of the game's textures are taken at all.
#include <string>
#include <vector>

#include "frame/frame_bookkeeping.hpp"
#include "renderer/renderer_views.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererViewsTest : public RendererTest {
 protected:
  host::resource_view cached(renderer::ViewCache cache, host::resource resource) {
    const auto& views =
        cache == renderer::ViewCache::image ? addon().renderer.views.image_views : addon().renderer.views.input_views;
    auto it = views.find(resource.handle);
    return it == views.end() ? host::resource_view{} : host::resource_view{it->second};
  }
  std::vector<uint32_t> range(host::resource_view v) const {
    const host::resource_view_desc d = device->view_desc_of(v);
    return {d.texture.first_level, d.texture.levels, d.texture.first_layer, d.texture.layers};
  }
};

TEST_F(RendererViewsTest, EachGameResourceIsViewedAsThePassesReadOrWriteIt) {
  start();
  ASSERT_TRUE(render());
  struct Case {
    const char* label;
    renderer::ViewCache cache;
    host::resource resource;
    host::resource_view_type type;
    uint32_t format;
    uint32_t layers;
  };
  using host::resource_view_type;
  using renderer::ViewCache;
  const Case cases[] = {
      {"image", ViewCache::image, game->image, resource_view_type::texture_2d, host::fmt::r16g16b16a16_float, 1},
      {"shadow_map", ViewCache::input, game->shadow_map, resource_view_type::texture_2d_array, host::fmt::r32_float, 4},
      {"atlas", ViewCache::input, game->atlas, resource_view_type::texture_2d, host::fmt::r16_float, 1},
      {"cubes", ViewCache::input, game->cubes, resource_view_type::texture_2d_array, host::fmt::r16_float, 60},
      {"terrain", ViewCache::input, game->terrain_shadows, resource_view_type::texture_2d_array, host::fmt::r16_unorm,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const host::resource_view v = cached(c.cache, c.resource);
    ASSERT_NE(v.handle, 0u);
    EXPECT_EQ(device->resource_of(v), c.resource);
    const host::resource_view_desc d = device->view_desc_of(v);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(range(v), (std::vector<uint32_t>{0, 1, 0, c.layers}));
  }
  EXPECT_EQ(addon().renderer.views.viewed.size(), 5u);

  const size_t views = device->live_views();
  ASSERT_TRUE(render());
  EXPECT_EQ(device->live_views(), views) << "a second render makes no view";
}

TEST_F(RendererViewsTest, ADestroyedResourcesViewsGoAtTheNextRenderAndAReusedHandleGetsAFreshView) {
  // The old view and the fresh one are told apart by their handles: the view the render destroys
  // must not hand its handle to the one it makes next.
  host->fresh_addresses(true);
  start();
  ASSERT_TRUE(render());
  const host::resource_view atlas_view = cached(renderer::ViewCache::input, game->atlas);
  const host::resource_view shadow_view = cached(renderer::ViewCache::input, game->shadow_map);

  // The game destroys its atlas; the injection point no longer passes it.
  device->game_destroy_resource(game->atlas);
  EXPECT_TRUE(device->view_exists(atlas_view)) << "destroyed by the next render, not by the game's thread";
  in.atlas = {};
  ASSERT_TRUE(render());
  EXPECT_FALSE(device->view_exists(atlas_view));
  EXPECT_EQ(cached(renderer::ViewCache::input, game->atlas).handle, 0u);

  // A shadow map destroyed and made again under the same handle (the host reuses its handles):
  // the destroy event arrives, the resource itself stands for the new one.
  frame::on_destroy_resource(device, game->shadow_map);
  list->clear_commands();
  ASSERT_TRUE(render());
  EXPECT_FALSE(device->view_exists(shadow_view));
  const host::resource_view fresh = cached(renderer::ViewCache::input, game->shadow_map);
  ASSERT_NE(fresh.handle, 0u);
  EXPECT_NE(fresh, shadow_view);
  EXPECT_TRUE(any_row_contains(recorded(), "srv depth.srv shadow.srv")) << "the render reads the fresh view";
  EXPECT_EQ(live().views, game_objects.views + 12 + 4 + 3 + 4)
      << "light textures, four game views, three buffers, four stand-bys";
}

TEST_F(RendererViewsTest, ResourcesWithoutViewsAreNotKeptWhenDestroyed) {
  start();
  ASSERT_TRUE(render());
  const host::resource other = device->make_texture(64, 64, 1, host::fmt::r32_float, host::usage::shader_resource);
  device->game_destroy_resource(other);
  renderer::ForgetResource(host::resource{0x123456});
  EXPECT_TRUE(addon().renderer.views.dropped.empty());
  EXPECT_EQ(addon().renderer.views.viewed.size(), 5u);
}

TEST(RendererShadowMapFormats, EachDepthFamilyIsReadThroughItsReadableFormat) {
  struct Case {
    const char* label;
    uint32_t format;
    bool taken;
    uint32_t view;
  };
  using namespace host::fmt;
  const Case cases[] = {
      {"r32g8x24_typeless", r32g8x24_typeless, true, r32_float_x8x24_typeless},
      {"d32_float_s8x24_uint", d32_float_s8x24_uint, true, r32_float_x8x24_typeless},
      {"r32_float_x8x24_typeless", r32_float_x8x24_typeless, true, r32_float_x8x24_typeless},
      {"r32_typeless", r32_typeless, true, r32_float},
      {"d32_float", d32_float, true, r32_float},
      {"r32_float", r32_float, true, r32_float},
      {"r24g8_typeless", r24g8_typeless, true, r24_unorm_x8_typeless},
      {"d24_unorm_s8_uint", d24_unorm_s8_uint, true, r24_unorm_x8_typeless},
      {"r24_unorm_x8_typeless", r24_unorm_x8_typeless, true, r24_unorm_x8_typeless},
      {"r16_typeless", r16_typeless, true, r16_unorm},
      {"d16_unorm", d16_unorm, true, r16_unorm},
      {"r16_unorm", r16_unorm, true, r16_unorm},
      {"r16_float", r16_float, false, 0},
      {"r16g16b16a16_float", r16g16b16a16_float, false, 0},
      {"unknown", unknown, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t view = 0;
    EXPECT_EQ(renderer::shadow_map_view_format(c.format, &view), c.taken) << c.label;
    EXPECT_EQ(view, c.view) << c.label;
  }
}

TEST_F(RendererViewsTest, AD16ShadowMapIsReadAsR16Unorm) {
  start();
  in.shadow_map = device->make_texture(2048, 2048, 4, host::fmt::d16_unorm, host::usage::depth_stencil, "d16");
  ASSERT_TRUE(render());
  const host::resource_view v = cached(renderer::ViewCache::input, in.shadow_map);
  EXPECT_EQ(device->view_desc_of(v).format, host::fmt::r16_unorm);
  EXPECT_EQ(range(v), (std::vector<uint32_t>{0, 1, 0, 4}));
}

TEST(RendererOptionalInputs, AreTakenOnlyInTheirShapeAndFormat) {
  using namespace host::fmt;
  enum Input { atlas, cubes, terrain };
  struct Case {
    const char* label;
    Input input;
    host::resource_type type;
    uint16_t layers;
    uint32_t format;
    bool taken;
    uint32_t view;
  };
  const host::resource_type t2d = host::resource_type::texture_2d;
  const Case cases[] = {
      {"atlas_r16_typeless", atlas, t2d, 1, r16_typeless, true, r16_float},
      {"atlas_r32_typeless", atlas, t2d, 1, r32_typeless, true, r32_float},
      {"atlas_r16_float", atlas, t2d, 1, r16_float, true, r16_float},
      {"atlas_r32_float", atlas, t2d, 1, r32_float, true, r32_float},
      {"atlas_two_layers", atlas, t2d, 2, r16_typeless, false, 0},
      {"atlas_r16_unorm", atlas, t2d, 1, r16_unorm, false, 0},
      {"atlas_d16", atlas, t2d, 1, d16_unorm, false, 0},
      {"atlas_3d", atlas, host::resource_type::texture_3d, 1, r16_float, false, 0},
      {"cubes_six_layers", cubes, t2d, 6, r16_typeless, true, r16_float},
      {"cubes_sixty_layers", cubes, t2d, 60, r32_float, true, r32_float},
      {"cubes_five_layers", cubes, t2d, 5, r16_typeless, false, 0},
      {"cubes_r16_unorm", cubes, t2d, 6, r16_unorm, false, 0},
      {"terrain_r16_unorm", terrain, t2d, 2, r16_unorm, true, r16_unorm},
      {"terrain_r16_typeless", terrain, t2d, 1, r16_typeless, true, r16_unorm},
      {"terrain_r16_float", terrain, t2d, 1, r16_float, false, 0},
      {"terrain_buffer", terrain, host::resource_type::buffer, 1, r16_unorm, false, 0},
  };
  for (const Case& c : cases) {
    host::resource_desc d;
    d.type = c.type;
    d.texture.width = 512;
    d.texture.depth_or_layers = c.layers;
    d.texture.format = c.format;
    uint32_t view = 0;
    const bool taken = c.input == atlas   ? renderer::atlas_view_format(d, &view)
                       : c.input == cubes ? renderer::cubes_view_format(d, &view)
                                          : renderer::terrain_view_format(d, &view);
    EXPECT_EQ(taken, c.taken) << c.label;
    EXPECT_EQ(view, c.view) << c.label;
  }
}

TEST_F(RendererViewsTest, RefusedOptionalInputsAreNeitherViewedNorMovedAndStandBysTakeTheirSlots) {
  start();
  in.atlas = device->make_texture(1024, 1024, 2, host::fmt::r16_typeless, host::usage::shader_resource, "atlas2");
  in.cubes = device->make_texture(512, 512, 5, host::fmt::r16_typeless, host::usage::shader_resource, "cubes5");
  in.atlas_state = host::usage::depth_stencil;
  in.cubes_state = host::usage::depth_stencil;
  ASSERT_TRUE(render());
  const std::vector<std::string> rows = recorded();
  EXPECT_EQ(rows.front(), "barrier shadow 0x80>0xC0, terrain 0x8>0xC0") << "only what was taken is moved";
  EXPECT_TRUE(any_row_contains(
      rows, "p1 srv depth.srv shadow.srv scatter0.srv accum0.srv glow0.srv depth.srv shadow.srv terrain.srv"));
  EXPECT_EQ(cached(renderer::ViewCache::input, in.atlas).handle, 0u);
  EXPECT_EQ(cached(renderer::ViewCache::input, in.cubes).handle, 0u);
  EXPECT_EQ(done.PointShadow.x, 0.0f);
  EXPECT_EQ(done.PointShadow.z, 0.0f);
}

}  // namespace
}  // namespace test
