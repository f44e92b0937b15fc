// The overlay page: the version line, the settings tab, and the "Developer tools" with the
// developer section, the capture controls and the core's counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/addon_fixture.hpp"

namespace {

class CoreOverlay : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    ASSERT_TRUE(attach());
  }
  // The frame's widgets as "kind label" lines, from the given label on.
  std::vector<std::string> widgets_from(const std::string& label) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& w : host->ui.widgets()) {
      on = on || w.label == label;
      if (on) out.push_back(w.kind + " " + w.label);
    }
    return out;
  }
};

TEST_F(CoreOverlay, VersionLineThenTheTabThenClosedDeveloperTools) {
  host->draw_overlay(nullptr);
  const auto& w = host->ui.widgets();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.front().kind, "text_disabled");
  EXPECT_EQ(w.front().label, "Sunweft 0.2 beta");
  EXPECT_STREQ(addon().base.version_text.load(), "0.2 beta");
  EXPECT_EQ(w[1].label, "Volumetric sunlight");
  EXPECT_EQ(w.back().kind, "header");
  EXPECT_EQ(w.back().label, "Developer tools");
  EXPECT_EQ(w.back().value, "0");  // closed at first: no capture button, no counters below it
  EXPECT_EQ(host->ui.find("Capture one frame (in 5 s)"), nullptr);
  EXPECT_FALSE(host->ui.has_text("Idle."));
}

TEST_F(CoreOverlay, DeveloperToolsHoldTheDeveloperSectionTheCaptureControlsAndTheCounters) {
  host->ui.open_header("Developer tools", true);
  host->draw_overlay(nullptr);  // before any device
  const std::vector<std::string> expected = {
      "header Developer tools",
      "input_text Snapshot name (weather, time)",
      "button Save weather snapshot",
      "text ",
      "button Dump the game's lights",
      "text ",
      "separator ",
      "checkbox Shadow debug view (green: sunlit, red: in shadow)",
      "combo Debug colours",
      "slider_float Depth bias",
      "slider_float Tint strength",
      "text Waiting for the first frame.",
      "text_disabled Shadow debug view: not installed (development only, the light does not need it)",
      "text Cascade 0: not seen yet",
      "text Cascade 1: not seen yet",
      "text Cascade 2: not seen yet",
      "text Cascade 3: not seen yet",
      "separator ",
      "button Capture one frame (in 5 s)",
      "text_wrapped The light's inputs are kept with a capture only when the folder Sunweft exists beside the "
      "add-on.",
      "text Idle.",
      "separator ",
      "text API: not D3D12 (!)",
      "text Back buffer: 0 x 0",
      "text Frames: 0",
      "text Draw calls last frame: 0",
      "text Compute dispatches last frame: 0",
  };
  EXPECT_EQ(widgets_from("Developer tools"), expected);

  auto* device = host->create_device();
  auto* queue = host->create_queue(device);
  auto* swapchain = host->create_swapchain(device, 1920, 1080);
  auto* list = host->create_command_list(device);
  list->game_draw(3);
  list->game_draw(3);
  list->game_dispatch(1, 1, 1);
  host->present(queue, swapchain);
  host->draw_overlay(nullptr);
  for (const char* line : {"API: DirectX 12", "Back buffer: 1920 x 1080", "Frames: 1", "Draw calls last frame: 2",
                           "Compute dispatches last frame: 1"})
    EXPECT_TRUE(host->ui.has_text(line)) << line;
}

TEST_F(CoreOverlay, SameTabOnThePageAndInTheSettingsEntry) {
  host->draw_overlay(nullptr, "");
  std::vector<std::string> entry;
  for (const auto& w : host->ui.widgets()) entry.push_back(w.kind + " " + w.label);
  host->draw_overlay(nullptr, "Sunweft");
  std::vector<std::string> page;
  for (const auto& w : host->ui.widgets()) page.push_back(w.kind + " " + w.label);
  EXPECT_EQ(entry, page);
  EXPECT_GT(page.size(), 20u);
}

}  // namespace
