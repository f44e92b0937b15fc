// The overlay's picture: the add-on's overlay page drawn by Dear ImGui behind the UI table and
// rendered on the CPU into a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "settings/ui/settings_ui_details.hpp"
#include "sim/imgui/sim_imgui.hpp"
#include "sim/imgui/sim_png.hpp"
#include "support/addon_fixture.hpp"

namespace {

using SimImGui = test::AddonTest;

// Width and height from a PNG file's header (its IHDR chunk); false when it is no PNG.
bool png_size(const std::string& path, uint32_t* width, uint32_t* height) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char head[24] = {};
  const size_t n = std::fread(head, 1, sizeof(head), f);
  std::fclose(f);
  if (n != sizeof(head) || head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return false;
  auto be32 = [&](int at) {
    return (uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) | (uint32_t{head[at + 2]} << 8) | head[at + 3];
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

TEST_F(SimImGui, OverlayPageRendersIntoAPictureOfTheWindowsSize) {
  ASSERT_TRUE(attach());
  sim::Picture picture;
  {
    sim::ImGuiOverlay overlay(sim::overlay_picture_width, sim::overlay_picture_height);
    overlay.open_headers = {"Details", "Developer tools"};
    picture = overlay.draw(*host, nullptr, "Sunweft");
  }
  const std::string path = addon_dir + "overlay.png";
  std::string error;
  ASSERT_TRUE(sim::write_png(path, picture, &error)) << error;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(png_size(path, &width, &height));
  EXPECT_EQ(width, sim::overlay_picture_width);
  EXPECT_EQ(height, sim::overlay_picture_height);

  // Not one flat colour: the window, its widgets and its text in several colours.
  std::vector<uint32_t> colours;
  for (size_t i = 0; i + 2 < picture.rgb.size() && colours.size() < 16; i += 3) {
    const uint32_t c = (uint32_t{picture.rgb[i]} << 16) | (uint32_t{picture.rgb[i + 1]} << 8) | picture.rgb[i + 2];
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  EXPECT_GE(colours.size(), 16u);
  EXPECT_NE(settings::DetailsText().find("Not run yet.\n"), std::string::npos);  // Details was drawn open

  host->draw_overlay(nullptr);  // the scripted table is served again
  EXPECT_TRUE(host->ui.has_text("Sunweft 0.2 beta"));
}

}  // namespace
