// The add-on loaded as a shared object into the simulated host, as the host loads it.
#include <gtest/gtest.h>

#include "sim/host/sim_host.hpp"

namespace {

TEST(Loading, RegistersAndLogsLoaded) {
  sim::Host host;
  ASSERT_TRUE(host.load_addon());
  EXPECT_TRUE(host.addon_registered);
  ASSERT_EQ(host.register_versions, std::vector<uint32_t>{20});
  EXPECT_EQ(host.imgui_versions, std::vector<uint32_t>{19250});
  EXPECT_TRUE(host.log_has("Sunweft: loaded"));
  auto overlays = host.overlays();
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays[0].first, "Sunweft");
  EXPECT_EQ(overlays[1].first, "");
}

struct RefusalCase {
  const char* label;
  sim::HostVariant variant;
  bool register_answer;
  bool imgui_table;
};

class LoadRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoadRefused, AttachFails) {
  const RefusalCase& c = GetParam();
  sim::Host host(c.variant);
  host.register_addon_answer = c.register_answer;
  host.provide_imgui_table = c.imgui_table;
  EXPECT_FALSE(host.load_addon());
  EXPECT_FALSE(host.log_has("Sunweft: loaded"));
  EXPECT_EQ(host.handler_count_total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LoadRefused,
    ::testing::Values(RefusalCase{"no_host", sim::HostVariant::none, true, true},
                      RefusalCase{"no_unregister_export", sim::HostVariant::no_register_pair, true, true},
                      RefusalCase{"register_answers_false", sim::HostVariant::full, false, true},
                      RefusalCase{"no_imgui_export", sim::HostVariant::no_imgui_table, true, true},
                      RefusalCase{"imgui_table_null", sim::HostVariant::full, true, false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(Loading, MissingOptionalExportsAreSkippedSilently) {
  sim::Host host(sim::HostVariant::no_optional);
  ASSERT_TRUE(host.load_addon());
  EXPECT_TRUE(host.addon_registered);
  EXPECT_EQ(host.handler_count_total(), 0u);
  EXPECT_TRUE(host.overlays().empty());
}

TEST(Loading, DetachUnregistersTheAddon) {
  sim::Host host;
  ASSERT_TRUE(host.load_addon());
  ASSERT_GT(host.handler_count_total(), 0u);
  host.unload_addon();
  EXPECT_FALSE(host.addon_registered);
  EXPECT_EQ(host.handler_count_total(), 0u);
}

TEST(Loading, CountsFramesDrawsAndDispatches) {
  sim::Host host;
  ASSERT_TRUE(host.load_addon());
  auto* device = host.create_device();
  auto* queue = host.create_queue(device);
  auto* swapchain = host.create_swapchain(device, 1280, 720);
  auto* runtime = host.create_effect_runtime(device, queue, 1280, 720);
  auto* list = host.create_command_list(device);
  list->game_draw(3);
  list->game_draw_indexed(6);
  list->game_dispatch_indirect({});
  list->game_dispatch(1, 1, 1);
  host.present(queue, swapchain, runtime);
  host.ui.open_header("Developer tools", true);
  host.draw_overlay(runtime);
  EXPECT_TRUE(host.ui.has_text("API: DirectX 12"));
  EXPECT_TRUE(host.ui.has_text("Back buffer: 1280 x 720"));
  EXPECT_TRUE(host.ui.has_text("Frames: 1"));
  EXPECT_TRUE(host.ui.has_text("Draw calls last frame: 2"));
  EXPECT_TRUE(host.ui.has_text("Compute dispatches last frame: 1"));
  EXPECT_TRUE(host.log_has("Sunweft: device created, API 0xc000 (0xc000 = D3D12)"));
}

}  // namespace
