// The developer section through the scripted UI: the weather snapshot and the lights dump with
// their refusals and their files, the shadow-debug controls, and the sun, camera and cascade lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_shadow_debug.hpp"
#include "frame/frame_facts.hpp"
#include "renderer/renderer_lights_dump.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(start, 0) == 0;
  return n;
}

class DeveloperSection : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    start();
    data_folder = addon_dir + "Sunweft/";
    host->ui.open_header("Developer tools", true);
  }
  void draw() { host->draw_overlay(game->runtime); }
  diagnostics::DeveloperState& dev() { return addon().developer; }
  std::string lights_status() { return diagnostics::LightsDumpStatus().c_str(); }

  // The frame data as the frame analysis would have it: the view at `view_frame`, the globals read
  // back at `globals_frame` (0: never), the frame number at `now`.
  void set_frame(uint64_t view_frame, uint64_t globals_frame, uint64_t now) {
    frame::FrameModule& f = addon().frame;
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    frame::FrameData& d = f.frame_data;
    d.view_frame = view_frame;
    d.globals_valid = globals_frame != 0;
    d.globals_frame = globals_frame;
    d.view_b0[0] = {1.0f, 0.5f, -2.0f, 1e-8f};
    d.view_b0[9] = {0.3f, 0.4f, 0.866f, 0.0f};
    d.view_b0[10] = {4.0f, 3.8f, 3.5f, 0.0f};
    d.view_b1[36] = {100.25f, 200.5f, 30.0f, 1.0f};
    d.globals[351] = {0.125f, 3.0f, 1234567.0f, -0.5f};
    f.frame_number = now;
  }
  void set_lights_range(host::buffer_range range) {
    std::lock_guard<std::mutex> lock(addon().frame.lighting.lock);
    addon().frame.lighting.lights_range = range;
  }
  host::buffer_range lights_range() {
    std::lock_guard<std::mutex> lock(addon().frame.lighting.lock);
    return addon().frame.lighting.lights_range;
  }

  // One light recorded into the list: the hook, then the GPU's copy into the slot just recorded
  // (the simulated device runs no copies), its first row 1, -2.5, 0.15625, 0 and its last 7.
  void rendered_with_dump(const frame::FrameData& data) {
    diagnostics::DumpLightsIfArmed(list, data, frame::copy_lights_range());
    const renderer::ReadbackRing& ring = addon().renderer.lights_dump_ring;
    if (ring.copies == 0 || ring.copies == filled) return;
    filled = ring.copies;
    std::vector<float> rows(56320 / 4, 7.0f);
    const float first[4] = {1.0f, -2.5f, 0.15625f, 0.0f};
    std::memcpy(rows.data(), first, sizeof(first));
    device->write_buffer(ring.buffer, 56320ull * ((ring.copies - 1) % 6), rows.data(), 56320);
  }

  std::string data_folder;  // "Sunweft" beside the add-on; made by the tests that want it
  uint64_t filled = 0;      // the ring's copies whose slot the test filled
};

// ---- Weather snapshots ---------------------------------------------------------------------

struct SnapshotCase {
  const char* label;
  bool enabled;
  uint64_t view_frame, globals_frame, now;
  const char* status;  // after the press; "" when written
};
inline void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.label; }

class SnapshotButton : public DeveloperSection, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(SnapshotButton, WritesOrSaysWhyNot) {
  const SnapshotCase& c = GetParam();
  std::filesystem::create_directories(data_folder);
  addon().settings.Enabled = c.enabled;
  set_frame(c.view_frame, c.globals_frame, c.now);
  host->ui.type("Snapshot name (weather, time)", "clear, 18:00");
  host->ui.press("Save weather snapshot");
  draw();
  draw();  // the status is shown beside the button from the next frame
  const bool written = std::string(c.status).empty();
  const std::string status = written ? "Saved \"clear, 18:00\" to Sunweft\\weather_snapshots.txt" : c.status;
  EXPECT_EQ(dev().SnapshotStatus.c_str(), status);
  const sim::Widget* shown = host->ui.find(status, "text");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->same_line);
  EXPECT_EQ(std::filesystem::exists(data_folder + "weather_snapshots.txt"), written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotButton,
    ::testing::Values(SnapshotCase{"written", true, 100, 90, 100, ""},
                      SnapshotCase{"globals_63_frames_old", true, 100, 37, 100, ""},
                      SnapshotCase{"globals_64_frames_old", true, 100, 36, 100,
                                   "No copy of the global constants yet: is the light running?"},
                      SnapshotCase{"no_globals_yet", true, 100, 0, 100,
                                   "No copy of the global constants yet: is the light running?"},
                      SnapshotCase{"light_off", false, 100, 90, 100,
                                   "Turn on Volumetric sunlight first: the global constants are read through it"},
                      SnapshotCase{"no_view_yet", true, 0, 90, 100, "No constants yet (b0 no, b12 yes)"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(DeveloperSection, TwoSnapshotsAreTwoRecords) {
  std::filesystem::create_directories(data_folder);
  set_frame(10, 10, 12);
  host->ui.type("Snapshot name (weather, time)", "rain at dusk");
  host->ui.press("Save weather snapshot");
  draw();
  host->ui.type("Snapshot name (weather, time)", "");
  host->ui.press("Save weather snapshot");
  draw();

  const std::vector<std::string> lines = lines_of(data_folder + "weather_snapshots.txt");
  ASSERT_EQ(lines.size(), 2u * (1 + 1 + 1 + 64 + 352));
  for (size_t entry = 0; entry < 2; ++entry) {
    const size_t at = entry * 419;
    EXPECT_EQ(lines[at], "") << "each entry starts with a blank line";
    const std::string quoted = entry == 0 ? "\"rain at dusk\"" : "\"\"";
    EXPECT_EQ(lines[at + 1].rfind("######## SNAPSHOT " + quoted + " ", 0), 0u) << lines[at + 1];
    EXPECT_EQ(lines[at + 1].size(), std::string("######## SNAPSHOT  2025-01-02 03:04:05").size() + quoted.size());
    EXPECT_EQ(lines[at + 2], "sun dir 0.3000 0.4000 0.8660  colour 4.000 3.800 3.500  camera 100.2 200.5 30.0");
    EXPECT_EQ(lines[at + 3], "F[  0] 1 0.5 -2 1e-08");
    EXPECT_EQ(lines[at + 3 + 63].rfind("F[ 63] ", 0), 0u);
    EXPECT_EQ(lines[at + 3 + 64], "G[  0] 0 0 0 0");
    EXPECT_EQ(lines[at + 3 + 64 + 351], "G[351] 0.125 3 1234567 -0.5");
  }
}

TEST_F(DeveloperSection, WithoutTheDataFolderTheSnapshotSaysSoAndMakesNoFolder) {
  set_frame(10, 10, 12);
  host->ui.press("Save weather snapshot");
  draw();
  EXPECT_STREQ(dev().SnapshotStatus.c_str(), "Could not open weather_snapshots.txt");
  EXPECT_FALSE(std::filesystem::exists(data_folder));
}

TEST_F(DeveloperSection, TheSnapshotNameHoldsAtMost63Characters) {
  host->ui.type("Snapshot name (weather, time)", std::string(80, 'n'));
  draw();
  EXPECT_EQ(std::string(dev().SnapshotName), std::string(63, 'n'));
  EXPECT_EQ(host->ui.find("Snapshot name (weather, time)")->capacity, 64u);
}

// ---- The lights dump -----------------------------------------------------------------------

TEST_F(DeveloperSection, TheDumpWaitsForTheLightingPassThenForItsCopyAndWritesIt) {
  std::filesystem::create_directories(data_folder);
  set_lights_range({game->lights_buffer, 0, 56320});
  set_frame(10, 10, 12);
  const frame::FrameData data = addon().frame.frame_data;
  host->ui.press("Dump the game's lights");
  draw();
  EXPECT_TRUE(dev().LightsDumpArmed);
  EXPECT_EQ(lights_status(), "Armed: close the menu");
  EXPECT_EQ(lights_range().buffer.handle, 0u) << "forgotten: the dump waits for the next lighting pass";
  EXPECT_EQ(lights_range().size, UINT64_MAX);

  rendered_with_dump(data);  // a scene without the game's lighting pass
  rendered_with_dump(data);
  EXPECT_EQ(lights_status(), "Waiting for the game's lighting pass...");
  EXPECT_TRUE(dev().LightsDumpArmed);
  EXPECT_TRUE(list->addon_commands().empty());

  set_lights_range({game->lights_buffer, 0, 56320});  // the game's next lighting pass
  for (int n = 0; n < 4; ++n) {
    rendered_with_dump(data);
    EXPECT_TRUE(dev().LightsDumpArmed) << "no copy has come back after " << n + 1 << " dumps";
  }
  rendered_with_dump(data);
  EXPECT_FALSE(dev().LightsDumpArmed);
  EXPECT_EQ(lights_status(), "Saved to Sunweft\\lights_dump.txt");

  const std::vector<std::string> lines = lines_of(data_folder + "lights_dump.txt");
  ASSERT_EQ(lines.size(), 2u + 3520u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].rfind("######## LIGHTS ", 0), 0u);
  EXPECT_EQ(lines[1].substr(lines[1].find("  camera")), "  camera 100.25 200.50 30.00  sun 0.300 0.400 0.866");
  EXPECT_EQ(lines[2], "L[   0] 1 -2.5 0.15625 0 | 3F800000 C0200000 3E200000 00000000");
  EXPECT_EQ(lines[3521], "L[3519] 7 7 7 7 | 40E00000 40E00000 40E00000 40E00000");
  EXPECT_EQ(count_starting(lines, "L["), 3520u);

  rendered_with_dump(data);  // disarmed: nothing more
  EXPECT_EQ(lines_of(data_folder + "lights_dump.txt").size(), 3522u);
}

TEST_F(DeveloperSection, TwoDumpsAreTwoRecordsEachFromAfterItsPress) {
  std::filesystem::create_directories(data_folder);
  set_frame(10, 10, 12);
  const frame::FrameData data = addon().frame.frame_data;
  for (int dump = 0; dump < 2; ++dump) {
    host->ui.press("Dump the game's lights");
    draw();
    set_lights_range({game->lights_buffer, 0, 56320});
    const uint64_t copies_at_press = addon().renderer.lights_dump_ring.copies;
    while (dev().LightsDumpArmed && addon().renderer.lights_dump_ring.copies < copies_at_press + 10)
      rendered_with_dump(data);
    EXPECT_EQ(addon().renderer.lights_dump_ring.copies, copies_at_press + 5)
        << "a copy recorded before the press is never written";
  }
  const std::vector<std::string> lines = lines_of(data_folder + "lights_dump.txt");
  EXPECT_EQ(lines.size(), 2u * 3522u);
  EXPECT_EQ(count_starting(lines, "######## LIGHTS "), 2u);
}

TEST_F(DeveloperSection, WithoutTheDataFolderTheDumpSaysSoAndIsDisarmed) {
  set_frame(10, 10, 12);
  const frame::FrameData data = addon().frame.frame_data;
  host->ui.press("Dump the game's lights");
  draw();
  set_lights_range({game->lights_buffer, 0, 56320});
  for (int n = 0; n < 5; ++n) rendered_with_dump(data);
  EXPECT_FALSE(dev().LightsDumpArmed);
  EXPECT_EQ(lights_status(), "Could not open lights_dump.txt");
  EXPECT_FALSE(std::filesystem::exists(data_folder));
  draw();
  const sim::Widget* shown = host->ui.find("Could not open lights_dump.txt", "text");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->same_line) << "beside its button";
}

TEST_F(DeveloperSection, ADumpThatCannotBeRecordedSaysSoAndStaysArmed) {
  set_frame(10, 10, 12);
  host->ui.press("Dump the game's lights");
  draw();
  set_lights_range({game->lights_buffer, 0, 56320});
  device->fail_resource_creations = 100;
  rendered_with_dump(addon().frame.frame_data);
  EXPECT_TRUE(dev().LightsDumpArmed);
  EXPECT_EQ(lights_status(), "Could not record a copy of the game's lights");
}

// ---- Shadow-debug controls and the lines below them ---------------------------------------

TEST_F(DeveloperSection, TheShadowDebugControlsSetTheirValuesAndTheSwitchTheTechnique) {
  game->runtime->add_technique("Gloamveil.fx", "GLMV_ShadowDebug", false);
  draw();
  EXPECT_TRUE(host->ui.has_text("Shadow debug view (Gloamveil.fx): loaded"));
  EXPECT_EQ(host->ui.find("Debug colours")->rows,
            (std::vector<std::string>{"Sunlit / shadow", "Cascades (0 blue, 1 green, 2 yellow, 3 magenta)",
                                      "Shadow only, no tint", "Depth (white near, magenta = no depth)",
                                      "World position (1 m grid)"}));
  EXPECT_EQ(host->ui.find("Depth bias")->value, "0.00050");
  EXPECT_EQ(host->ui.find("Depth bias")->max, 0.005f);
  EXPECT_EQ(host->ui.find("Tint strength")->value, "0.40");

  host->ui.tick("Shadow debug view (green: sunlit, red: in shadow)", true);
  host->ui.choose("Debug colours", "World position (1 m grid)");
  host->ui.slide("Depth bias", 0.002f);
  host->ui.slide("Tint strength", 0.75f);
  draw();
  EXPECT_TRUE(dev().ShadowDebugView);
  EXPECT_EQ(dev().DebugColours, 4);
  EXPECT_EQ(dev().DepthBias, 0.002f);
  EXPECT_EQ(dev().TintStrength, 0.75f);
  EXPECT_TRUE(game->runtime->technique_enabled("Gloamveil.fx", "GLMV_ShadowDebug"));

  host->ui.tick("Shadow debug view (green: sunlit, red: in shadow)", false);
  draw();
  EXPECT_FALSE(game->runtime->technique_enabled("Gloamveil.fx", "GLMV_ShadowDebug"));
  EXPECT_EQ(game->runtime->technique_writes().size(), 2u) << "set once per change";
}

TEST_F(DeveloperSection, TheSunTheCameraAndTheCascades) {
  {
    frame::FrameModule& f = addon().frame;
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    frame::FrameData& d = f.frame_data;
    d.view_frame = 5;
    d.view_b0[9] = {0.3f, 0.4f, 0.866f, 0.0f};
    d.view_b0[10] = {4.0f, 3.8f, 3.5f, 0.0f};
    d.view_b1[36] = {100.25f, 200.5f, 30.0f, 1.0f};
    d.cascades[0][0] = {0.02f, 0.0f, 0.0f, 0.0f};                      // 100 m across
    d.cascades[1][0] = {0.0f, 0.004f, 0.003f, 0.0f};                   // 400 m across
    d.cascade_frame[0] = d.cascade_frame[1] = d.cascade_frame[2] = 4;  // cascade 2 seen, its first row zero
  }
  draw();
  for (const char* line :
       {"Sun direction: 0.300 0.400 0.866  colour: 4.0 3.8 3.5", "Camera: 100.2 200.5 30.0", "Cascade 0: 100 m across",
        "Cascade 1: 400 m across", "Cascade 2: not seen yet", "Cascade 3: not seen yet"})
    EXPECT_TRUE(host->ui.has_text(line)) << line;
}

TEST_F(DeveloperSection, WithoutTheEffectItsLineIsGrey) {
  draw();
  const sim::Widget* line =
      host->ui.find("Shadow debug view: not installed (development only, the light does not need it)");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->kind, "text_disabled");
  EXPECT_EQ(host->ui.find("Sun direction", "text"), nullptr) << "no view yet";
}

}  // namespace
}  // namespace test
