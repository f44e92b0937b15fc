// The built-in scene on its own, without the host or the add-on: what the scene's target renders
// and answers. These cases link the scene's target alone (tests/CMakeLists.txt), so they also keep
// that target free of the host.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"

namespace {

using sim::Vec3;

// ---- The night by the campfire ------------------------------------------------------------

// The night's view: the moon in the sun's place (bluish, as the add-on tells moonlight), the
// night's dim haze and a mist that thins faster with height in the global constants, and an image
// in which the ground the campfire lights, a few metres before the camera, stands out against the
// sky several times more than in the evening.
TEST(SceneNight, TheMoonTheMistAndTheCampfireBeforeTheCamera) {
  sim::SceneSizes sizes;
  sizes.render_width = sizes.image_width = 320;
  sizes.render_height = sizes.image_height = 180;
  sizes.shadow_width = 512;
  sizes.terrain_width = 256;
  sim::Scene scene(sizes);
  const sim::CameraPose pose = sim::campfire_pose();
  const sim::SceneView evening = sim::scene_view(pose), night = sim::night_view(pose);
  EXPECT_FALSE(sim::same_view(evening, night));
  EXPECT_GT(night.sun_color.z, 1.05f * night.sun_color.x);      // moonlight
  EXPECT_LE(evening.sun_color.z, 1.05f * evening.sun_color.x);  // sunlight
  EXPECT_GT(night.sun_dir.z, 0.05f);                            // the moon is up

  struct Look {
    std::vector<float> globals;
    float fire, sky;  // the luminance of the fire-lit ground beside the fire and of the sky, HDR
  };
  auto look = [&](const sim::SceneView& view) {
    const sim::SceneFrame& f = scene.render(view);
    auto luminance = [&](uint32_t x, uint32_t y) {
      const uint16_t* p = f.image.data() + (size_t{y} * sizes.image_width + x) * 4;
      return 0.3f * sim::float_from_half(p[0]) + 0.59f * sim::float_from_half(p[1]) +
             0.11f * sim::float_from_half(p[2]);
    };
    // The fire's light projected into the image, and the ground a little below it.
    const sim::Rows r = sim::view_rows(view.camera, float(sizes.render_width) / float(sizes.render_height));
    const Vec3 rel = sim::campfire_light().position - view.camera.position;
    const float w = r.apply(3, rel);
    const float u = 0.5f + 0.5f * r.apply(0, rel) / w, v = 0.5f - 0.5f * r.apply(1, rel) / w;
    const uint32_t x = uint32_t(u * float(sizes.image_width)), y = uint32_t(v * float(sizes.image_height));
    EXPECT_LT(x, sizes.image_width);
    EXPECT_LT(y + sizes.image_height / 8, sizes.image_height);
    return Look{f.globals, luminance(x + 6, y + sizes.image_height / 8), luminance(sizes.image_width / 2, 4)};
  };
  const Look day = look(evening), dark = look(night);

  const sim::SceneSky& sky = sim::sky_of(night);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(dark.globals[(39 + row) * 4 + 2], sky.haze[row].z) << "haze row " << row;
    EXPECT_LT(dark.globals[(39 + row) * 4 + 1] * 5.0f, day.globals[(39 + row) * 4 + 1]) << "haze row " << row;
  }
  EXPECT_GT(dark.globals[43 * 4], day.globals[43 * 4]);          // more mist at the camera's height
  EXPECT_GT(dark.globals[43 * 4 + 1], day.globals[43 * 4 + 1]);  // thinning faster with height
  EXPECT_LT(dark.sky * 5.0f, day.sky);
  // Against the sky the fire-lit ground stands out several times more at night than in the evening.
  EXPECT_GT(dark.fire / dark.sky, 4.0f * day.fire / day.sky)
      << "night: fire " << dark.fire << ", sky " << dark.sky << "; evening: fire " << day.fire << ", sky " << day.sky;

  // The fire is within half its light's reach of the camera, with nothing between them (short of
  // the flame itself).
  const sim::SceneLight fire = sim::campfire_light();
  const Vec3 to_fire = fire.position - pose.position;
  EXPECT_LT(sim::length(to_fire), 0.5f * fire.radius);
  EXPECT_FALSE(scene.cast(pose.position, sim::normalize(to_fire), 0.9f * sim::length(to_fire)).hit);
}

}  // namespace
