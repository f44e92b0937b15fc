// The shader build on a device that cannot load typed unordered-access views of the game's image
// format (D3D12_OPTIONS' TypedUAVLoadAdditionalFormats): the composite pass reads the image
// through its view, so its pipeline is not made; the other three are, the light is left out, and
// the renderer status says why.
#include <array>
#include <mutex>
#include <ostream>
#include <string>

#include "renderer/renderer_lights_dump.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

constexpr const char* left_out =
    "This graphics card cannot read the image through its unordered-access view: the light is left out";

struct DeviceCase {
  const char* label;
  bool typed_loads;    // the device's answer
  const char* status;  // after the build
  bool renders;
};
inline void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.label; }

class RendererBuildDevice : public RendererTest, public ::testing::WithParamInterface<DeviceCase> {
 protected:
  std::array<uint64_t, 4> installed() {
    renderer::Renderer& r = addon().renderer;
    std::lock_guard<std::mutex> guard(r.lock);
    return {r.scatter_pipeline.handle, r.composite_pipeline.handle, r.copy_globals_pipeline.handle,
            r.pick_lights_pipeline.handle};
  }
};

TEST_P(RendererBuildDevice, WithoutTypedLoadsOfTheImagesFormatTheCompositeIsNotMadeAndTheLightIsLeftOut) {
  const DeviceCase& c = GetParam();
  start(1920, 1080, false);
  device->typed_uav_loads = c.typed_loads;
  build();
  EXPECT_EQ(status(), c.status);
  const std::array<uint64_t, 4> made = installed();
  EXPECT_NE(made[0], 0u) << "scatter";
  EXPECT_EQ(made[1] != 0, c.typed_loads) << "composite";
  EXPECT_NE(made[2], 0u) << "copy-globals";
  EXPECT_NE(made[3], 0u) << "pick-lights";
  EXPECT_EQ(device->live_pipelines(), game_objects.pipelines + (c.typed_loads ? 4 : 3));

  EXPECT_EQ(render(), c.renders);
  if (!c.renders) {
    EXPECT_TRUE(list->addon_commands().empty());
    EXPECT_EQ(status(), left_out) << "the reason stays for Details";
  }
  // What does not read the image still works: the developer's lights dump.
  list->clear_commands();
  EXPECT_TRUE(renderer::RecordLightsDump(list, {game->lights_buffer, 0, 56320}));

  build();  // nothing changed: not built again
  EXPECT_EQ(installed(), made);
}

INSTANTIATE_TEST_SUITE_P(Table, RendererBuildDevice,
                         ::testing::Values(DeviceCase{"with_typed_loads", true,
                                                      "Shaders compiled (built into the add-on).", true},
                                           DeviceCase{"without_typed_loads", false, left_out, false}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace test
