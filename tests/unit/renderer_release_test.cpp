// The release at the end of the effect runtime the add-on serves: nothing of the renderer is left
// on the device, and the next present and render make it all again.
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/renderer_embedded_source.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_release.hpp"
#include "renderer/renderer_resources.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

// Ends the effect runtime the add-on serves and checks that the device then holds just what the
// game had, that the renderer's state is back at its starting values, and that a later present and
// render build it all afresh. The measure is `live()` against `game_objects`, which the fixture's
// `start()` counts before the renderer makes anything, so `start()` has to come first in each
// test. A helper first fills the renderer with every sort of object it can own, including ones
// that plain renders do not make.
class RendererReleaseTest : public RendererTest {
 protected:
  // Everything the renderer can hold at once: the resources of several renders, retired light
  // textures and pipelines, views of the game's resources, and the lights dump's buffers.
  void hold_everything() {
    ASSERT_TRUE(render());
    in.light_resolution = 4;  // retires the light textures
    // The divisor goes from the fixture's 2 to 4, so the light size falls from 960x540 to 480x270
    // and this render replaces all the light textures.
    ASSERT_TRUE(render());
    std::filesystem::create_directories(addon_dir + "Sunweft");
    write_text_file(addon_dir + "Sunweft/Sunweft.hlsl", renderer::embedded_source);
    build();  // the override replaces the pipelines: the old ones are retired
    ASSERT_TRUE(render());
    renderer::Renderer& r = addon().renderer;
    // Taken only after the last render and released when the helper returns. `names()`, and
    // through it `recorded()`, locks the same non-recursive mutex, so neither may be called from
    // here on.
    std::lock_guard<std::mutex> guard(r.lock);
    for (renderer::RawBuffer& b : r.lights_dump) {  // as the lights dump makes them
      b.buffer = device->make_buffer(5632, host::memory_heap::gpu_only,
                                     host::usage::copy_source | host::usage::unordered_access);
      host::resource_view_desc d;
      d.type = host::resource_view_type::buffer;
      d.format = host::fmt::r32_typeless;
      d.buffer = {0, 5632};
      b.view = device->make_view(b.buffer, host::usage::unordered_access, d);
    }
    ASSERT_TRUE(renderer::create_ring_renderer_locked(device, r.lights_dump_ring, 6, 56320));
    r.lights_dump_ring.copies = 3;
    // Values other than -1, so that the test can see the release put the readings back to -1.
    r.sunlit_share = 0.5f;  // as if read back
    r.open_share = 0.25f;
    r.gpu_milliseconds = 1.5;
    // Without these two checks the later "is empty" expectations could pass with nothing ever
    // retired.
    ASSERT_FALSE(r.retired_textures.empty());
    ASSERT_FALSE(r.retired_pipelines.empty());
  }
};

TEST_F(RendererReleaseTest, TheEndOfTheServedRuntimeLeavesOnlyTheGamesObjects) {
  start();
  hold_everything();
  const std::string before = status();
  // Shows there was something to release; otherwise the equality below would prove nothing.
  ASSERT_NE(live(), game_objects);

  host->destroy_effect_runtime(game->runtime);
  EXPECT_EQ(live(), game_objects);
  EXPECT_EQ(status(), before) << "the status stays";

  const renderer::Renderer& r = addon().renderer;
  EXPECT_EQ(r.light_layout.handle, 0u);
  EXPECT_EQ(r.scatter_pipeline.handle | r.composite_pipeline.handle | r.copy_globals_pipeline.handle |
                r.pick_lights_pipeline.handle,
            0u);
  EXPECT_TRUE(r.retired_pipelines.empty());
  EXPECT_TRUE(r.retired_textures.empty());
  EXPECT_TRUE(r.views.image_views.empty() && r.views.input_views.empty());
  EXPECT_TRUE(r.views.viewed.empty() && r.views.dropped.empty());
  // All four terms are unsigned, so a sum of 0 means each is 0. The lights dump ring had `copies`
  // at 3 before the release.
  for (const renderer::ReadbackRing* ring :
       {&r.globals_ring, &r.haze_sums_ring, &r.timestamp_ring, &r.lights_dump_ring})
    EXPECT_EQ(ring->copies + ring->last_read + ring->tags[0] + ring->buffer.handle, 0u);
  EXPECT_EQ(r.timestamp_heap, 0u);
  EXPECT_EQ((std::vector<uint32_t>{r.light_width, r.light_height, r.image_width, r.image_height}),
            (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(r.last_rendered_frame, 0u);
  EXPECT_EQ(r.override_write_time, 0u);
  EXPECT_FALSE(r.built_from_embedded_source);
  const renderer::LightReadings readings = renderer::read_light_readings();
  EXPECT_EQ(readings.sunlit_share, -1.0f);
  EXPECT_EQ(readings.open_share, -1.0f);
  EXPECT_EQ(readings.gpu_milliseconds, -1.0);
}

TEST_F(RendererReleaseTest, AnotherRuntimesEndReleasesNothing) {
  start();
  ASSERT_TRUE(render());
  // Creating a second runtime moves the service to it. Ending the first must then change no count,
  // and ending the second must release.
  sim::EffectRuntime* served = host->create_effect_runtime(device, game->queue, 1920, 1080);  // served from now on
  const LiveObjects held = live();
  host->destroy_effect_runtime(game->runtime);
  EXPECT_EQ(live(), held);
  host->destroy_effect_runtime(served);
  EXPECT_EQ(live().pipelines, game_objects.pipelines);
}

TEST_F(RendererReleaseTest, AfterTheReleaseTheNextPresentBuildsAndTheNextRenderMakesEverythingAgain) {
  start();
  ASSERT_TRUE(render());
  const LiveObjects after_first = live();
  // Turned into text before the release, because `names()` knows only the handles the renderer
  // holds at the time of the call.
  const std::vector<std::string> first = recorded();
  host->destroy_effect_runtime(game->runtime);
  ASSERT_EQ(live(), game_objects);

  list->clear_commands();
  EXPECT_FALSE(render()) << "no pipelines until the next present";
  // A real present through the host, not the fixture's `build()`, so the path from present to
  // build is tested as well.
  host->present(game->queue, game->swapchain);
  EXPECT_EQ(status(), "Shaders compiled (built into the add-on).");
  ASSERT_TRUE(render());
  EXPECT_EQ(live(), after_first);
  EXPECT_EQ(done.Params.y, 1.0f) << "a new lights buffer";
  EXPECT_EQ(done.Frame.y, 0u) << "no history";
  const std::vector<std::string> again = recorded();
  EXPECT_EQ(again.size(), first.size()) << "a whole render again";
  for (const char* row :
       {"timestamp times 0", "copy zero+0 > sums+0 16", "copy sums+0 > sums.ring+0 16", "bind 0x800 pick_lights",
        "copy globals+0 > globals.ring+0 5632", "resolve times 0 2 > times.ring+0"})
    EXPECT_TRUE(any_row_contains(again, row)) << row << ": every ring starts again at its first slot";
}

}  // namespace
}  // namespace test
