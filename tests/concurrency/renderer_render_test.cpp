// The renderer from several threads at once: two lists render on two recording threads (each
// rewriting its slot as an execute would), the present thread rebuilds the program again and
// again, the game swaps its point-light atlas and destroys resources, and the overlay reads what
// the details section shows. Every render goes ahead, and afterwards nothing is left over. And a
// rebuild whose compiles take seconds: the recording threads go on rendering the light with the
// pipelines they had, never waiting for it, until the new ones are in.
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

// ---- A rebuild that takes seconds ------------------------------------------------------------

using Clock = std::chrono::steady_clock;
constexpr auto slow_compile = std::chrono::seconds(2);         // what the stand-in compiler takes for a program
constexpr auto longest_wait = std::chrono::milliseconds(200);  // generous against scheduling noise

// The stand-in compiler: the system's, but while `slow` is set its first entry point of a program
// (CSScatter) takes two seconds; each compile notes the first line of the program it was given.
std::atomic<bool> slow{false};
std::atomic<bool> in_slow_compile{false};  // a slow compile is under way now
std::mutex compiled_lock;                  // guards compiled_first_lines
std::vector<std::string> compiled_first_lines;

void slow_compiler(const char* source, size_t size, const char* name, const char* entry, const char* target,
                   uint32_t flags, shader_compiler::compile_output* out) {
  if (slow.load() && std::string(entry) == "CSScatter") {
    in_slow_compile.store(true);
    std::this_thread::sleep_for(slow_compile);
    in_slow_compile.store(false);
  }
  {
    const std::string text(source, size);
    std::lock_guard<std::mutex> g(compiled_lock);
    compiled_first_lines.push_back(text.substr(0, text.find('\n')));
  }
  shader_compiler::system_compile(source, size, name, entry, target, flags, out);
}

class SlowRebuildTest : public RendererConcurrencyTest {
 protected:
  void TearDown() override {
    shader_compiler::install_test_compiler(nullptr);
    slow.store(false);
    RendererConcurrencyTest::TearDown();
  }
  // Version `v` of the small program, marked on its first line, saved `v` seconds on.
  void save_version(int v) {
    const std::string path = addon_dir + "Sunweft/Sunweft.hlsl";
    write_text_file(path, "// version " + std::to_string(v) + "\n" + small_program);
    std::filesystem::last_write_time(path, base_time + std::chrono::seconds(v));
  }
  uint64_t scatter_pipeline() {
    std::lock_guard<std::mutex> guard(addon().renderer.lock);
    return addon().renderer.scatter_pipeline.handle;
  }
  static std::vector<std::string> compiled_since(size_t from) {
    std::lock_guard<std::mutex> g(compiled_lock);
    return std::vector<std::string>(compiled_first_lines.begin() + static_cast<std::ptrdiff_t>(from),
                                    compiled_first_lines.end());
  }
  static size_t compiled_count() {
    std::lock_guard<std::mutex> g(compiled_lock);
    return compiled_first_lines.size();
  }
};

// One render as a recording thread saw it.
struct Render {
  Clock::time_point began, ended;
  bool ok = false;
  uint64_t scatter = 0;  // the pipeline its scatter pass bound
};

TEST_F(SlowRebuildTest, RecordingThreadsRenderWithTheOldPipelinesWhileTheNewOnesCompile) {
  std::filesystem::create_directories(addon_dir + "Sunweft");
  save_version(0);
  start();
  ASSERT_EQ(status(), "Shaders compiled.");
  const uint64_t old_scatter = scatter_pipeline();
  shader_compiler::install_test_compiler(slow_compiler);

  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> build_ended{0};  // since the clock's epoch; 0 while the build runs
  sim::CommandList* lists[2] = {list, host->create_command_list(device)};
  std::vector<Render> renders[2];
  auto recorder = [&](int index) {
    renderer::LightInputs inputs = in;
    for (uint32_t n = 1; !stop.load(); ++n) {
      renderer::Constants k = given;
      k.Frame.x = n;
      uint64_t used = 0;
      lists[index]->clear_commands();
      Render r;
      r.began = Clock::now();
      r.ok = renderer::RenderLight(lists[index], inputs, k, &used);
      r.ended = Clock::now();
      for (const sim::Command& c : lists[index]->addon_commands())
        if (c.kind == sim::CommandKind::bind_pipeline) {
          r.scatter = c.pipeline;  // the first pass's
          break;
        }
      renders[index].push_back(r);
      const Clock::rep ended = build_ended.load();
      // Enough renders after the new pipelines are in, then stop.
      if (ended != 0 && renders[index].size() > 3 &&
          std::count_if(renders[index].begin(), renders[index].end(),
                        [&](const Render& x) { return x.began.time_since_epoch().count() > ended; }) >= 3)
        break;
    }
  };
  std::thread recorders[2] = {std::thread(recorder, 0), std::thread(recorder, 1)};

  // A present on another thread while the build is under way, with the file saved again.
  Clock::duration second_present{};
  size_t compiled_before_second = 0, compiled_after_second = 0;
  std::thread other_present([&] {
    while (!in_slow_compile.load() && build_ended.load() == 0) std::this_thread::yield();
    save_version(2);
    compiled_before_second = compiled_count();
    const Clock::time_point t = Clock::now();
    build();
    second_present = Clock::now() - t;
    compiled_after_second = compiled_count();
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // renders with the old pipelines first
  const size_t compiled_first = compiled_count();
  save_version(1);
  slow.store(true);
  const Clock::time_point build_began = Clock::now();
  build();
  const Clock::time_point build_end = Clock::now();
  slow.store(false);
  build_ended.store(build_end.time_since_epoch().count());
  other_present.join();
  for (std::thread& t : recorders) t.join();
  stop.store(true);

  EXPECT_GE(build_end - build_began, slow_compile) << "the stand-in compiler ran";
  const uint64_t new_scatter = scatter_pipeline();
  EXPECT_NE(new_scatter, old_scatter) << "version 1 is installed";
  EXPECT_EQ(compiled_since(compiled_first), std::vector<std::string>(4, "// version 1"));
  EXPECT_LT(second_present, longest_wait) << "a present during the build leaves the program to it";
  EXPECT_EQ(compiled_after_second, compiled_before_second) << "and compiles nothing itself";

  size_t during = 0, after = 0;
  Clock::duration longest{};
  for (const std::vector<Render>& each : renders)
    for (const Render& r : each) {
      EXPECT_TRUE(r.ok);
      longest = std::max(longest, r.ended - r.began);
      if (r.began > build_began && r.ended < build_end) {
        ++during;
        EXPECT_EQ(r.scatter, old_scatter) << "the old pipelines render until the new ones are in";
      }
      if (r.began > build_end) {
        ++after;
        EXPECT_EQ(r.scatter, new_scatter);
      }
    }
  EXPECT_GE(during, 10u) << "the recording threads went on rendering through the compile";
  EXPECT_GE(after, 6u);
  EXPECT_LT(longest, longest_wait) << "no render waited for the compile";

  // The file saved during the build is built at the next present: the later source wins.
  const size_t before_next = compiled_count();
  build();
  EXPECT_EQ(compiled_since(before_next), std::vector<std::string>(4, "// version 2"));
  EXPECT_NE(scatter_pipeline(), new_scatter);
  EXPECT_EQ(status(), "Shaders compiled.");
}

}  // namespace
}  // namespace test
