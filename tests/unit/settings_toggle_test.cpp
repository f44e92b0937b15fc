// The toggle key: pressed in a frame, it flips Enabled once and saves the record.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_model.hpp"
#include "settings/settings_toggle.hpp"
#include "support/addon_fixture.hpp"

namespace {

constexpr uint32_t scroll_lock = 145;
constexpr uint32_t f1 = 112;

class SettingsToggle : public test::AddonTest {
 protected:
  // Attaches with the given stored toggle key and makes the objects a present needs.
  void start(const char* toggle_key) {
    host->set_config("Sunweft", "Enabled", "1");
    host->set_config("Sunweft", "ToggleKey", toggle_key);
    ASSERT_TRUE(attach());
    device = host->create_device();
    queue = host->create_queue(device);
    swapchain = host->create_swapchain(device, 1280, 720);
    runtime = host->create_effect_runtime(device, queue, 1280, 720);
    host->clear_config_writes();
  }
  void frame(uint32_t key_pressed = 0) {
    if (key_pressed != 0) runtime->press_key(key_pressed);
    host->present(queue, swapchain, runtime);
  }
  sim::Device* device = nullptr;
  sim::CommandQueue* queue = nullptr;
  sim::Swapchain* swapchain = nullptr;
  sim::EffectRuntime* runtime = nullptr;
};

TEST_F(SettingsToggle, OnePressFlipsOnceAndWritesEveryStoredKey) {
  start("145");
  frame(scroll_lock);
  EXPECT_FALSE(settings::settings().Enabled);
  const auto writes = host->config_writes();
  ASSERT_EQ(writes.size(), 18u);
  for (const auto& [key, value] : writes) EXPECT_EQ(key.rfind("Sunweft/", 0), 0u) << key;
  EXPECT_EQ(writes.front(), (std::pair<std::string, std::string>{"Sunweft/Enabled", "0"}));

  // The key stays down: the host reports a press only in the frame it went down.
  frame();
  frame();
  EXPECT_FALSE(settings::settings().Enabled);
  EXPECT_EQ(host->config_writes().size(), 18u);

  frame(scroll_lock);
  EXPECT_TRUE(settings::settings().Enabled);
  EXPECT_EQ(host->config_writes().size(), 36u);
  EXPECT_EQ(host->config_writes()[18].second, "1");
}

TEST_F(SettingsToggle, OtherKeysDoNothing) {
  start("145");
  frame(f1);
  EXPECT_TRUE(settings::settings().Enabled);
  EXPECT_TRUE(host->config_writes().empty());
}

TEST_F(SettingsToggle, NoToggleKeyMeansNoFlip) {
  start("0");
  frame(scroll_lock);
  frame(f1);
  EXPECT_TRUE(settings::settings().Enabled);
  EXPECT_TRUE(host->config_writes().empty());
}

TEST_F(SettingsToggle, KeyIndexOutsideTheTableIsIgnored) {
  start("145");
  settings::settings().ToggleKey = 99;
  frame(scroll_lock);
  settings::settings().ToggleKey = -3;
  frame(scroll_lock);
  EXPECT_TRUE(settings::settings().Enabled);
  EXPECT_TRUE(host->config_writes().empty());
}

TEST_F(SettingsToggle, NullRuntimeIsIgnored) {
  start("145");
  settings::on_reshade_present(nullptr);
  EXPECT_TRUE(settings::settings().Enabled);
}

}  // namespace
