// The shader build on the add-on's own thread, with a stand-in compiler that takes two seconds for
// a program: the presents return at once while it compiles, the recording threads go on rendering
// the light with the pipelines they had until the new ones are in, a file saved meanwhile is built
// after it, and whatever ends the device's use during the build (the effect runtime's end, the
// add-on's detach, the device's destruction) waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_entry.hpp"
#include "platform/shader_compiler.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto slow_compile = std::chrono::seconds(2);         // what the stand-in compiler takes for a program
constexpr auto longest_wait = std::chrono::milliseconds(200);  // generous against scheduling noise

// Four entry points that compile quickly.
constexpr const char* small_program = R"(
[numthreads(8, 8, 1)] void CSScatter(uint3 id : SV_DispatchThreadID) {}
[numthreads(8, 8, 1)] void CSComposite(uint3 id : SV_DispatchThreadID) {}
[numthreads(64, 1, 1)] void CSCopyGlobals(uint3 id : SV_DispatchThreadID) {}
[numthreads(512, 1, 1)] void CSPickLights(uint3 id : SV_DispatchThreadID) {}
)";

// The stand-in compiler: the system's, but while `slow` is set its first entry point of a program
// (CSScatter) takes two seconds, and does not end before `may_end` is set (or ten more seconds
// have passed); each compile notes the first line of the program it was given.
std::atomic<bool> slow{false};
std::atomic<bool> may_end{true};
std::atomic<bool> in_slow_compile{false};       // a slow compile is under way now
std::atomic<Clock::rep> slow_compile_ended{0};  // when the last one ended, since the clock's epoch; 0 none
std::mutex compiled_lock;                       // guards the two below
std::vector<std::string> compiled_first_lines;  // of every compile, in order
std::thread::id slow_compile_thread;            // the thread the last slow compile ran on

void slow_compiler(const char* source, size_t size, const char* name, const char* entry, const char* target,
                   uint32_t flags, shader_compiler::compile_output* out) {
  if (slow.load() && std::string(entry) == "CSScatter") {
    in_slow_compile.store(true);
    std::this_thread::sleep_for(slow_compile);
    // Bounded, so that a build on the thread that would set it ends too (and the test fails).
    for (int ms = 0; ms < 10000 && !may_end.load(); ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      std::lock_guard<std::mutex> g(compiled_lock);
      slow_compile_thread = std::this_thread::get_id();
    }
    slow_compile_ended.store(Clock::now().time_since_epoch().count());
    in_slow_compile.store(false);
  }
  {
    const std::string text(source, size);
    std::lock_guard<std::mutex> g(compiled_lock);
    compiled_first_lines.push_back(text.substr(0, text.find('\n')));
  }
  shader_compiler::system_compile(source, size, name, entry, target, flags, out);
}

class SlowBuildTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    std::filesystem::create_directories(addon_dir + "Sunweft");
  }
  void TearDown() override {
    renderer::finish_shader_build();  // before the stand-in goes
    shader_compiler::install_test_compiler(nullptr);
    slow.store(false);
    may_end.store(true);
    RendererTest::TearDown();
  }
  // Version `v` of the small program, marked on its first line, saved `v` seconds on.
  void save_version(int v) {
    const std::string path = addon_dir + "Sunweft/Sunweft.hlsl";
    write_text_file(path, "// version " + std::to_string(v) + "\n" + small_program);
    std::filesystem::last_write_time(path, base_time + std::chrono::seconds(v));
  }
  // Version 0 built as the first present builds it; then the stand-in compiler, slow.
  void start_slow() {
    save_version(0);
    start();
    ASSERT_EQ(status(), "Shaders compiled.");
    shader_compiler::install_test_compiler(slow_compiler);
    slow.store(true);
  }
  // A present as the game's: the build is not waited for.
  void present() { renderer::BuildShaders(device, timestamp_frequency); }
  // Until a slow compile is under way; false when none began within seconds (a build that ran
  // whole inside the present has ended by then).
  static bool wait_for_slow_compile() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!in_slow_compile.load()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  uint64_t scatter_pipeline() {
    std::lock_guard<std::mutex> guard(addon().renderer.lock);
    return addon().renderer.scatter_pipeline.handle;
  }
  bool building() {
    std::lock_guard<std::mutex> guard(addon().renderer.lock);
    return addon().renderer.building;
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
  const std::filesystem::file_time_type base_time =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
};

// One render as a recording thread saw it.
struct Render {
  Clock::time_point began, ended;
  bool ok = false;
  uint64_t scatter = 0;  // the pipeline its scatter pass bound
};

TEST_F(SlowBuildTest, RecordingThreadsRenderWithTheOldPipelinesWhileTheNewOnesCompile) {
  start_slow();
  const uint64_t old_scatter = scatter_pipeline();
  slow.store(false);  // until version 1 is saved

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
  std::thread::id other_thread;
  bool other_saw_compile = false;
  std::thread other_present([&] {
    other_thread = std::this_thread::get_id();
    other_saw_compile = wait_for_slow_compile();
    save_version(2);
    compiled_before_second = compiled_count();
    const Clock::time_point t = Clock::now();
    present();
    second_present = Clock::now() - t;
    compiled_after_second = compiled_count();
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // renders with the old pipelines first
  const size_t compiled_first = compiled_count();
  save_version(1);
  slow.store(true);
  may_end.store(false);  // the compile outlasts the presents below, whatever the scheduling
  const Clock::time_point build_began = Clock::now();
  present();
  const Clock::duration first_present = Clock::now() - build_began;
  const bool saw_compile = wait_for_slow_compile();
  // The game presents on, frame after frame, while the program compiles.
  Clock::duration longest_present{};
  for (int n = 0; n < 10; ++n) {
    const Clock::time_point t = Clock::now();
    present();
    longest_present = std::max(longest_present, Clock::now() - t);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  other_present.join();
  const bool still_building = building();
  may_end.store(true);
  renderer::finish_shader_build();
  const Clock::time_point build_end = Clock::now();
  slow.store(false);
  build_ended.store(build_end.time_since_epoch().count());
  for (std::thread& t : recorders) t.join();
  stop.store(true);

  EXPECT_TRUE(saw_compile && other_saw_compile) << "the compile ran while the presents went on";
  EXPECT_LE(first_present, longest_wait) << "the present that starts the build does not wait for its compile";
  EXPECT_LE(longest_present, longest_wait) << "nor do the presents during it";
  EXPECT_LE(second_present, longest_wait) << "a present on another thread leaves the program to the build";
  EXPECT_EQ(compiled_after_second, compiled_before_second) << "and compiles nothing itself";
  EXPECT_TRUE(still_building) << "the build was still under way after all those presents";
  EXPECT_GE(build_end - build_began, slow_compile) << "the stand-in compiler ran";
  {
    std::lock_guard<std::mutex> g(compiled_lock);
    EXPECT_NE(slow_compile_thread, std::this_thread::get_id()) << "the compile ran off the present thread";
    EXPECT_NE(slow_compile_thread, other_thread);
  }
  const uint64_t new_scatter = scatter_pipeline();
  EXPECT_NE(new_scatter, old_scatter) << "version 1 is installed";
  EXPECT_EQ(compiled_since(compiled_first), std::vector<std::string>(4, "// version 1"));

  const Clock::time_point compile_end{Clock::duration(slow_compile_ended.load())};
  size_t during = 0, after = 0;
  Clock::duration longest{};
  for (const std::vector<Render>& each : renders)
    for (const Render& r : each) {
      EXPECT_TRUE(r.ok);
      longest = std::max(longest, r.ended - r.began);
      if (r.began > build_began && r.ended < compile_end) {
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

TEST_F(SlowBuildTest, TheFirstBuildIsOffThePresentThreadAndTheLightStartsOnceItIsIn) {
  shader_compiler::install_test_compiler(slow_compiler);
  slow.store(true);
  save_version(1);
  start(1920, 1080, false);
  const Clock::time_point began = Clock::now();
  present();
  EXPECT_LE(Clock::now() - began, longest_wait) << "the present does not wait for the first compile";
  ASSERT_TRUE(wait_for_slow_compile());
  EXPECT_FALSE(render()) << "no pipelines yet: no light";
  EXPECT_EQ(status(), "Shaders not compiled yet.") << "and the status says so";
  renderer::finish_shader_build();
  EXPECT_EQ(status(), "Shaders compiled.");
  EXPECT_TRUE(render()) << "the light from the first render after the install";
}

// What ends the use of the build's device while it compiles.
enum class Ending { effect_runtime_end, detach, device_destroyed };
struct EndCase {
  const char* label;
  Ending ending;
};
inline void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

class SlowBuildEnd : public SlowBuildTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SlowBuildEnd, WaitsForTheBuildUnderWay) {
  const EndCase& c = GetParam();
  start_slow();
  const uint64_t old_scatter = scatter_pipeline();
  save_version(1);
  present();
  ASSERT_TRUE(wait_for_slow_compile()) << "the compile runs after the present returned";
  switch (c.ending) {
    case Ending::effect_runtime_end:
      host->destroy_effect_runtime(game->runtime);
      game->runtime = nullptr;
      break;
    case Ending::detach:
      core::on_process_detach();
      attached = false;
      break;
    case Ending::device_destroyed:
      host->destroy_device(device);
      break;
  }
  ASSERT_FALSE(in_slow_compile.load()) << "it returned while the compile still ran";
  EXPECT_FALSE(building()) << "the build had ended";

  switch (c.ending) {
    case Ending::effect_runtime_end:
      EXPECT_EQ(live(), game_objects) << "the build's pipelines went with the rest";
      slow.store(false);
      build();  // the next present builds again
      EXPECT_EQ(status(), "Shaders compiled.");
      EXPECT_TRUE(render());
      break;
    case Ending::detach:
      EXPECT_EQ(addon().renderer.build_worker.load(), nullptr) << "the worker is joined";
      EXPECT_NE(scatter_pipeline(), old_scatter) << "version 1 was installed before the detach ended";
      EXPECT_EQ(status(), "Shaders compiled.");
      break;
    case Ending::device_destroyed:
      EXPECT_NE(scatter_pipeline(), old_scatter) << "version 1 was made before the device went";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SlowBuildEnd,
                         ::testing::Values(EndCase{"effect_runtime_end", Ending::effect_runtime_end},
                                           EndCase{"detach", Ending::detach},
                                           EndCase{"device_destroyed", Ending::device_destroyed}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace test
