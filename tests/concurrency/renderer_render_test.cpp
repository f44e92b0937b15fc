// The renderer from several threads at once: two lists render on two recording threads (each
// rewriting its slot as an execute would), the present thread rebuilds the program again and
// again, the game swaps its point-light atlas and destroys resources, and the overlay reads what
// the details section shows. Every render goes ahead, and afterwards nothing is left over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shader_compiler.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_release.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

// Four entry points that compile quickly, so the present thread can rebuild often.
constexpr const char* small_program = R"(
[numthreads(8, 8, 1)] void CSScatter(uint3 id : SV_DispatchThreadID) {}
[numthreads(8, 8, 1)] void CSComposite(uint3 id : SV_DispatchThreadID) {}
[numthreads(64, 1, 1)] void CSCopyGlobals(uint3 id : SV_DispatchThreadID) {}
[numthreads(512, 1, 1)] void CSPickLights(uint3 id : SV_DispatchThreadID) {}
)";

class RendererConcurrencyTest : public RendererTest {
 protected:
  void save_program(int seconds) {
    const std::string path = addon_dir + "Sunweft/Sunweft.hlsl";
    write_text_file(path, small_program);
    std::filesystem::last_write_time(path, base_time + std::chrono::seconds(seconds));
  }
  const std::filesystem::file_time_type base_time =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
};

TEST_F(RendererConcurrencyTest, TwoListsRenderWhileTheProgramIsRebuiltAndTheGameDestroysResources) {
  std::filesystem::create_directories(addon_dir + "Sunweft");
  save_program(0);
  start();
  ASSERT_EQ(status(), "Shaders compiled.");

  constexpr int renders_each = 150;
  constexpr int rebuilds = 12;
  // The game swaps its atlas as a game does: the old one is destroyed once no list being
  // recorded can still use it, that is once each recorder has begun a render after the swap.
  std::atomic<uint64_t> atlas{game->atlas.handle};
  std::atomic<uint64_t> atlas_generation{0};
  std::atomic<uint64_t> seen_generation[2] = {0, 0};  // the generation each recorder's last render began with
  std::atomic<bool> recorder_done[2] = {false, false};
  std::atomic<int> renders_tried{0}, renders_done{0};
  std::atomic<bool> rebuilt{false}, stop{false};
  sim::CommandList* lists[2] = {list, host->create_command_list(device)};

  auto recorder = [&](int index) {
    renderer::LightInputs inputs = in;
    // At least that many renders, and the last of them begun after the last rebuild had ended, so
    // that the status it leaves is the one a render sets.
    for (int i = 0;; ++i) {
      const bool after_rebuilds = rebuilt.load();
      const uint64_t generation = atlas_generation.load();
      inputs.atlas = host::resource{atlas.load()};
      renderer::Constants k = given;
      k.Frame.x = static_cast<uint32_t>(i + 1);
      uint64_t used = 0;
      lists[index]->clear_commands();
      renders_tried.fetch_add(1);
      if (renderer::RenderLight(lists[index], inputs, k, &used)) {
        renders_done.fetch_add(1);
        renderer::RewriteConstants(device, used, k);  // as the execute of that list would
      }
      seen_generation[index].store(generation);
      if (i + 1 >= renders_each && after_rebuilds) break;
    }
    recorder_done[index].store(true);
  };
  std::thread recorders[2] = {std::thread(recorder, 0), std::thread(recorder, 1)};

  std::thread game_thread([&] {
    int swaps = 0;
    while (!stop.load()) {
      const host::resource fresh = device->make_texture(1024, 1024, 1, host::fmt::r16_typeless,
                                                        host::usage::shader_resource | host::usage::depth_stencil);
      const uint64_t old = atlas.exchange(fresh.handle);
      const uint64_t generation = atlas_generation.fetch_add(1) + 1;
      for (int r = 0; r < 2; ++r)
        while (seen_generation[r].load() < generation && !recorder_done[r].load()) std::this_thread::yield();
      device->game_destroy_resource(host::resource{old});  // the renderer forgets its view
      const host::resource unviewed = device->make_texture(64, 64, 1, host::fmt::r32_float, 0);
      device->game_destroy_resource(unviewed);
      ++swaps;
    }
    EXPECT_GT(swaps, 0);
  });

  std::thread overlay([&] {
    while (!stop.load()) {
      (void)renderer::renderer_status();
      (void)renderer::read_light_readings();
    }
  });

  for (int b = 1; b <= rebuilds; ++b) {
    save_program(b);
    build();  // a new version: four new pipelines, the old ones retired
    std::this_thread::yield();
  }
  rebuilt.store(true);
  for (std::thread& t : recorders) t.join();
  stop.store(true);
  game_thread.join();
  overlay.join();

  EXPECT_GE(renders_tried.load(), 2 * renders_each);
  EXPECT_EQ(renders_done.load(), renders_tried.load()) << "every render went ahead";
  EXPECT_EQ(addon().renderer.build_count, uint64_t{rebuilds} + 1);
  EXPECT_EQ(status().rfind("Running: 1920x1080", 0), 0u) << status();

  // The atlases destroyed have had their views dropped by a later render.
  in.atlas = host::resource{atlas.load()};
  ASSERT_TRUE(render());
  const renderer::ViewCaches& v = addon().renderer.views;
  EXPECT_EQ(v.input_views.size(), 4u) << "shadow map, the newest atlas, cubes, terrain";
  EXPECT_EQ(v.viewed.size(), 5u);

  renderer::ReleaseRenderer(device);
  const LiveObjects left = live();
  // The game's thread made atlases and destroyed them: count only what the renderer could hold.
  EXPECT_EQ(left.views, game_objects.views);
  EXPECT_EQ(left.pipelines, game_objects.pipelines);
  EXPECT_EQ(left.layouts, game_objects.layouts);
  EXPECT_EQ(left.timestamp_heaps, 0u);
  EXPECT_EQ(left.resources, game_objects.resources) << "the game's own atlas was swapped for one atlas of the same";
}

}  // namespace
}  // namespace test
