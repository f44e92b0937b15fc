// A sweep of the host's failures: with the scene playing and the light on, each operation of the
// host that can fail is made to fail, one per run, at its first call or at a later one (after the
// effect runtime was made again and the program saved again, so that everything is made anew).
// Every run must end without a crash or a leak (the add-on's objects all gone with the effect
// runtime, memory under ASan), with every game command recorded and the game's state kept, with
// a status text that names the failure (or, for the failures the light absorbs and tries again,
// the light going on), and with the light back once the host works again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

#ifndef _WIN32
#include <shaderc/shaderc.h>
#endif

namespace {

// Which call fails: the first, or the first after the effect runtime and the program are made anew.
enum class When { first, later };

struct FailureCase {
  std::string label;
  When when;
  // Makes the operation fail once; `later` arms it so that earlier calls succeed.
  std::function<void(sim::Device&)> arm;
  // Whether the armed failure has happened.
  std::function<bool(const sim::Device&)> happened;
  const char* status;  // a part of the light or renderer status that names the failure; null: absorbed
};
inline void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

struct Live {
  size_t resources, views, pipelines, layouts, timestamp_heaps;
  bool operator==(const Live&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Live& l) {
  return o << "{" << l.resources << " resources, " << l.views << " views, " << l.pipelines << " pipelines, "
           << l.layouts << " layouts, " << l.timestamp_heaps << " timestamp heaps}";
}

class HostFailures : public test::GameTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
#ifndef _WIN32
  // The system's HLSL compiler sets its built-in tables up again for every compile unless a
  // compiler object lives meanwhile: one kept for the run makes the program's builds quick.
  void SetUp() override {
    kept_compiler_ = shaderc_compiler_initialize();
    test::GameTest::SetUp();
  }
  void TearDown() override {
    test::GameTest::TearDown();
    if (kept_compiler_ != nullptr) shaderc_compiler_release(kept_compiler_);
  }
  shaderc_compiler_t kept_compiler_ = nullptr;
#endif
  Live live() const {
    const sim::Device* d = game_->device;
    return {d->live_resources(), d->live_views(), d->live_pipelines(), d->live_layouts(), d->live_timestamp_heaps()};
  }
  std::string statuses() const {
    std::string light;
    {
      std::lock_guard<std::mutex> g(addon().frame.injection.lock);
      light = addon().frame.injection.light_status.c_str();
    }
    return "light: " + light + " | renderer: " + renderer::renderer_status().c_str();
  }
  bool light_in(const sim::CommandList* list) const {
    for (const sim::Command& c : list->commands())
      if (c.by_addon && c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light")
        return true;
    return false;
  }
  // The program saved again beside the add-on (built at the next present), `broken` with an error.
  void save_program(bool broken, int seconds) {
    const std::string path = addon_dir + "Sunweft.hlsl";
    std::string text = renderer::embedded_source;
    if (broken) text += "\nfloat4 Broken = ;\n";
    test::write_text_file(path, text);
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(seconds));
  }
  void remake_runtime() {
    host::resource back;
    game_->runtime->get_back_buffer(&back, 0);
    host->destroy_effect_runtime(game_->runtime);
    game_->device->destroy_resource(back);  // the simulated host leaves the back buffer to its owner
    game_->runtime = host->create_effect_runtime(game_->device, game_->queue, game_->options.image_width,
                                                 game_->options.image_height);
  }
};

TEST_P(HostFailures, EndWithAStatusNoLeakAndEveryGameCommand) {
  const FailureCase& c = GetParam();
#ifdef _WIN32
  if (c.label.rfind("compile", 0) == 0) GTEST_SKIP() << "the Windows tests' stand-in compiler builds any text";
  if (c.label.rfind("descriptor_heap_size", 0) == 0)
    GTEST_SKIP() << "a heap's size comes from its native object here, which the simulated device does not fail";
#endif
  sim::GameOptions o;
  o.scene = true;
  o.render_width = 320;
  o.render_height = 180;
  o.image_width = 480;
  o.image_height = 270;
  o.shadow_width = 1024;
  sim::Game& g = make_game(o);
  const Live game_objects = live();
  sim::Device& d = *g.device;
  const bool compile = c.label.rfind("compile", 0) == 0;

  std::vector<std::string> seen;  // the statuses after each frame, in order, once each
  auto play = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      g.play_frame();
      const std::string s = statuses();
      if (seen.empty() || seen.back() != s) seen.push_back(s);
    }
  };
  if (c.when == When::first) {
    if (compile) save_program(true, 1);
    c.arm(d);
    play(12);
  } else {
    play(8);
    ASSERT_TRUE(light_in(g.lists.back())) << "the light before the failure: " << statuses();
    c.arm(d);
    remake_runtime();          // everything the light holds is made anew
    save_program(compile, 2);  // and the program built again
    play(12);
  }
  EXPECT_TRUE(c.happened(d)) << "the failure was never met";
  std::string all;
  for (const std::string& s : seen) all += "\n  " + s;
  if (c.status != nullptr) {
    EXPECT_NE(all.find(c.status), std::string::npos) << "no status named the failure; statuses seen:" << all;
  } else {
    EXPECT_TRUE(light_in(g.lists.back())) << "an absorbed failure stopped the light; statuses seen:" << all;
  }

  // The host works again: the light comes back.
  if (compile) save_program(false, 3);
  play(12);
  EXPECT_TRUE(light_in(g.lists.back())) << "the light after the failure: " << statuses();
  for (sim::CommandList* l : g.lists) {
    EXPECT_EQ(l->skipped_game_commands(), 0u);
    EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{});
  }
  // With the effect runtime gone, nothing of the add-on's is left on the device.
  host::resource back;
  g.runtime->get_back_buffer(&back, 0);
  host->destroy_effect_runtime(g.runtime);
  g.runtime = nullptr;
  d.destroy_resource(back);
  Live now = live();
  ++now.resources;  // the first effect runtime's back buffer, counted among the game's
  EXPECT_EQ(now, game_objects);
}

// Rows: each operation at its first call and at a later one.
std::vector<FailureCase> cases() {
  using D = sim::Device;
  std::vector<FailureCase> rows;
  auto both = [&](const char* name, std::function<void(D&)> arm, std::function<bool(const D&)> happened,
                  const char* status) {
    rows.push_back({name, When::first, arm, happened, status});
    rows.push_back({name, When::later, arm, happened, status});
  };
  // The first resource and view the light makes are its depth copy's.
  both(
      "create_resource", [](D& d) { d.fail_resource_creations = 1; },
      [](const D& d) { return d.fail_resource_creations.load() == 0; }, "Could not create");
  both(
      "create_resource_view", [](D& d) { d.fail_view_creations = 1; },
      [](const D& d) { return d.fail_view_creations.load() == 0; }, "Could not create");
  both(
      "create_pipeline", [](D& d) { d.fail_pipeline_creations = 1; },
      [](const D& d) { return d.fail_pipeline_creations.load() == 0; }, "Could not create the compute pipelines");
  both(
      "create_pipeline_layout", [](D& d) { d.fail_layout_creations = 1; },
      [](const D& d) { return d.fail_layout_creations.load() == 0; }, "Could not create the compute pipelines");
  // The light's first map for writing fills its zero buffer (absorbed, below); the second writes
  // its constants.
  both(
      "map_buffer_region_write_constants",
      [](D& d) {
        d.failing_map_access = static_cast<uint32_t>(host::map_access::write_only);
        d.maps_before_failing = 1;
        d.fail_map_calls = 1;
      },
      [](const D& d) { return d.fail_map_calls.load() == 0; }, "Could not write the constants");
  // Absorbed and tried again at the next use, with the light going on: the fill of the zero
  // buffer (the haze sums wait), a read of the game's constants or of a read-back (that frame's
  // values are taken from the frame before), the timestamp heap (the GPU time waits), a
  // descriptor heap's size (the copy of the heap grows as it is written). No status: the light
  // is in the very next frames.
  both(
      "map_buffer_region_write_zeros",
      [](D& d) {
        d.failing_map_access = static_cast<uint32_t>(host::map_access::write_only);
        d.fail_map_calls = 1;
      },
      [](const D& d) { return d.fail_map_calls.load() == 0; }, nullptr);
  both(
      "map_buffer_region_read",
      [](D& d) {
        d.failing_map_access = static_cast<uint32_t>(host::map_access::read_only);
        d.fail_map_calls = 1;
      },
      [](const D& d) { return d.fail_map_calls.load() == 0; }, nullptr);
  both(
      "timestamp_heap", [](D& d) { d.fail_timestamp_heaps = 1; },
      [](const D& d) { return d.fail_timestamp_heaps.load() == 0; }, nullptr);
  // A heap's size is asked at its first write: the game writes into a new heap as it plays on.
  both(
      "descriptor_heap_size",
      [](D& d) {
        d.fail_heap_size_queries = 1;
        const host::descriptor_heap heap = d.make_descriptor_heap(64);
        const host::resource_view views[2] = {{0x51}, {0x52}};
        const host::descriptor_table_update u{
            d.table_at(heap, 3), 0, 0, 2, host::descriptor_type::shader_resource_view, views};
        d.game_update_descriptors(1, &u);
      },
      [](const D& d) { return d.fail_heap_size_queries.load() == 0; }, nullptr);
  both(
      "compile", [](D&) {}, [](const D&) { return true; }, "Shader error: Sunweft.hlsl:");
  for (FailureCase& r : rows) r.label += r.when == When::first ? "_first" : "_later";
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, HostFailures, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return p.param.label; });

}  // namespace
