// The add-on's entry, the host look-up and the core's own handlers.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/base_host.hpp"
#include "core/core_entry.hpp"
#include "core/core_events.hpp"
#include "support/addon_fixture.hpp"

namespace {

using host::event;
using CoreEntry = test::AddonTest;

TEST_F(CoreEntry, CoreHandlersComeFirstInTheirOrder) {
  ASSERT_TRUE(attach());
  auto regs = host->registrations();
  const event expected[] = {
      event::init_device,      event::init_swapchain, event::draw,   event::draw_indexed, event::bind_descriptor_tables,
      event::push_descriptors, event::dispatch,       event::present};
  ASSERT_GE(regs.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(regs[i].first, expected[i]) << "registration " << i;
  // Within its events' rows, the core's part runs before every module's.
  struct Case {
    event e;
    const char* core_part;
  } cases[] = {{event::init_device, "core::on_init_device"},
               {event::init_swapchain, "core::on_init_swapchain"},
               {event::draw, "core::on_draw"},
               {event::draw_indexed, "core::on_draw_indexed"},
               {event::dispatch, "core::on_dispatch"},
               {event::present, "core::on_present"}};
  for (const Case& c : cases) {
    const std::vector<std::string> parts = core::part_names(c.e);
    ASSERT_FALSE(parts.empty()) << static_cast<uint32_t>(c.e);
    EXPECT_EQ(parts.front(), c.core_part) << static_cast<uint32_t>(c.e);
  }
  EXPECT_TRUE(host->log_has("Sunweft: loaded"));
}

// The host hears of each event once: the table's rows, in their order, each registered as its
// row's own handler.
TEST_F(CoreEntry, EachEventIsRegisteredOnceAsItsRow) {
  ASSERT_TRUE(attach());
  const auto regs = host->registrations();
  const std::span<const base::RowInfo> rows = core::event_rows();
  ASSERT_EQ(regs.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(regs[i].first, rows[i].event) << "registration " << i;
    EXPECT_EQ(regs[i].second, rows[i].handler()) << "registration " << i;
    EXPECT_EQ(host->handler_count(rows[i].event), 1u) << "event " << static_cast<uint32_t>(rows[i].event);
  }
}

TEST_F(CoreEntry, DeviceApiReadsNotD3D12BeforeAnyDevice) {
  ASSERT_TRUE(attach());
  EXPECT_EQ(addon().core.device_api.load(), 0x9000u);
  auto* device = host->create_device(host::device_api::vulkan);
  auto* queue = host->create_queue(device);
  auto* runtime = host->create_effect_runtime(device, queue, 800, 600);
  host->ui.open_header("Developer tools", true);
  host->draw_overlay(runtime);
  EXPECT_TRUE(host->ui.has_text("API: not D3D12 (!)"));
  EXPECT_TRUE(host->log_has("Sunweft: device created, API 0x20000 (0xc000 = D3D12)"));
  host->create_device(host::device_api::d3d12);
  host->draw_overlay(runtime);
  EXPECT_TRUE(host->ui.has_text("API: DirectX 12"));
}

TEST_F(CoreEntry, SwapChainWithoutBackBuffersKeepsTheSize) {
  ASSERT_TRUE(attach());
  auto* device = host->create_device();
  host->create_swapchain(device, 2560, 1440);
  host->create_swapchain(device, 640, 480, 0);
  EXPECT_EQ(addon().core.back_buffer_width.load(), 2560u);
  EXPECT_EQ(addon().core.back_buffer_height.load(), 1440u);
}

TEST_F(CoreEntry, PresentDrainsTheCountersAndCountsFrames) {
  ASSERT_TRUE(attach());
  auto* device = host->create_device();
  auto* queue = host->create_queue(device);
  auto* swapchain = host->create_swapchain(device, 800, 600);
  auto* list = host->create_command_list(device);
  for (int i = 0; i < 3; ++i) list->game_draw(3);
  list->game_draw_indexed(3);
  list->game_dispatch(1, 1, 1);
  host->present(queue, swapchain);
  EXPECT_EQ(addon().core.draws_last_frame.load(), 4u);
  EXPECT_EQ(addon().core.dispatches_last_frame.load(), 1u);
  host->present(queue, swapchain);
  EXPECT_EQ(addon().core.draws_last_frame.load(), 0u);
  EXPECT_EQ(addon().frame.frame_number.load(), 2u);  // the one frame counter
  EXPECT_EQ(addon().core.draw_counter.load(), 0u);
}

TEST_F(CoreEntry, DetachWithoutAHostCallsNothing) {
  std::vector<os::test_module> none;
  os::install_test_modules(&none, true);
  EXPECT_FALSE(attach());
  core::on_process_detach();
  EXPECT_EQ(host->unregister_addon_calls, 0);
  EXPECT_EQ(host->unregister_event_calls, 0);
  EXPECT_TRUE(host->register_versions.empty());
}

// A process whose modules are controlled by the test.
int g_marker_a, g_marker_b, g_marker_c;
bool fake_register(void*, uint32_t) { return true; }
void fake_unregister(void*) {}

TEST_F(CoreEntry, HostIsTheFirstModuleWithBothExports) {
  void* reg = reinterpret_cast<void*>(&fake_register);
  void* unreg = reinterpret_cast<void*>(&fake_unregister);
  std::vector<os::test_module> modules = {
      {&g_marker_a, "/game/witcher3", {{"ReShadeRegisterAddon", reg}}},
      {&g_marker_b, "/game/dxgi.dll", {{"ReShadeRegisterAddon", reg}, {"ReShadeUnregisterAddon", unreg}}},
      {&g_marker_c, "/game/other.dll", {{"ReShadeRegisterAddon", reg}, {"ReShadeUnregisterAddon", unreg}}},
  };
  os::install_test_modules(&modules, true);
  EXPECT_EQ(base::host_module(), &g_marker_b);
  modules.erase(modules.begin() + 1);  // kept once found
  EXPECT_EQ(base::host_module(), &g_marker_b);
}

TEST_F(CoreEntry, HostNotFoundIsSearchedAgain) {
  std::vector<os::test_module> modules = {{&g_marker_a, "/game/witcher3", {}}};
  os::install_test_modules(&modules, true);
  EXPECT_EQ(base::host_module(), nullptr);
  void* reg = reinterpret_cast<void*>(&fake_register);
  void* unreg = reinterpret_cast<void*>(&fake_unregister);
  modules.push_back(
      {&g_marker_c, "/game/dxgi.dll", {{"ReShadeRegisterAddon", reg}, {"ReShadeUnregisterAddon", unreg}}});
  EXPECT_EQ(base::host_module(), &g_marker_c);
}

}  // namespace
