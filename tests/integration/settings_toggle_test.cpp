// The loaded add-on reads its settings from the host and saves them when the toggle key is
// pressed during play.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/host/sim_host.hpp"

namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

TEST(SettingsToggle, PressSavesTheFlippedRecordOnce) {
  sim::Host host;
  host.set_config("Sunweft", "Enabled", "1");
  host.set_config("Sunweft", "ToggleKey", "123");  // F12
  host.set_config("Sunweft", "Steps", "64");
  host.set_config("Sunweft", "HazeShadows", "1.25");
  ASSERT_TRUE(host.load_addon());
  auto* device = host.create_device();
  auto* queue = host.create_queue(device);
  auto* swapchain = host.create_swapchain(device, 1280, 720);
  auto* runtime = host.create_effect_runtime(device, queue, 1280, 720);
  host.present(queue, swapchain, runtime);
  ASSERT_TRUE(host.config_writes().empty());

  runtime->press_key(123);
  host.present(queue, swapchain, runtime);
  host.present(queue, swapchain, runtime);  // still held: no second flip

  const Writes expected = {
      {"Sunweft/Enabled", "0"},
      {"Sunweft/FollowWeather", "1"},
      {"Sunweft/DimBehind", "0"},
      {"Sunweft/FireShadows", "0"},
      {"Sunweft/Steps", "64"},
      {"Sunweft/LightResolution", "0"},
      {"Sunweft/ToggleKey", "123"},
      {"Sunweft/Density", "10"},
      {"Sunweft/Height", "1.5"},
      {"Sunweft/HazeShadows", "1.25"},
      {"Sunweft/HazeShadowsMax", "0.6"},
      {"Sunweft/ExtraHaze", "0.15"},
      {"Sunweft/ExtraHazeIndoors", "0.05"},
      {"Sunweft/MaxDistance", "600"},
      {"Sunweft/FireGlow", "0.5"},
      {"Sunweft/FireGlowIndoors", "0.25"},
      {"Sunweft/Dust", "0.5"},
      {"Sunweft/GpuBudget", "0"},
  };
  EXPECT_EQ(host.config_writes(), expected);

  runtime->press_key(123);
  host.present(queue, swapchain, runtime);
  const Writes writes = host.config_writes();
  ASSERT_EQ(writes.size(), 2 * expected.size());
  EXPECT_EQ(writes[expected.size()], (std::pair<std::string, std::string>{"Sunweft/Enabled", "1"}));
}

TEST(SettingsToggle, WithoutAToggleKeyNothingIsWritten) {
  sim::Host host;
  ASSERT_TRUE(host.load_addon());
  auto* device = host.create_device();
  auto* queue = host.create_queue(device);
  auto* swapchain = host.create_swapchain(device, 1280, 720);
  auto* runtime = host.create_effect_runtime(device, queue, 1280, 720);
  for (uint32_t key : {0u, 123u, 145u}) {
    runtime->press_key(key);
    host.present(queue, swapchain, runtime);
  }
  EXPECT_TRUE(host.config_writes().empty());
}

}  // namespace
