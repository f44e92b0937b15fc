// The capture bundle on the simulated game: a capture also keeps what the light read in its first
// recorded frame, in a folder of its own under "Sunweft" (only when that folder exists), every
// file listed in a manifest whose sizes and hashes are the files'; the developer tools say before
// how large it will be; a bundle that cannot be written whole says so and has no manifest; arming
// again drops a bundle under way. (On the CPU device the GPU's copies do not run: the textures'
// texels are zeros here, the game's rows the injection hands along are not; the GPU tests replay
// a bundle's pictures.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_bundle_format.hpp"
#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "renderer/renderer_input_copy.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CaptureBundle : public test::GameTest {
 protected:
  void draw_panel() {
    host->ui.open_header("Developer tools", true);
    host->draw_overlay(game_->runtime);
  }
  // The capture from the button to its files: its start, four warm-up and eight recorded frames,
  // the inputs four renders after the first recorded one, then the writer waited for.
  void capture_frames(sim::Game& g) {
    capture::arm_capture(0);
    for (int f = 0; f < 20; ++f) g.play_frame();
    capture::finish_capture_writes();
  }
  std::vector<fs::path> bundles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(addon_dir + "Sunweft", ec))
      if (e.is_directory() && e.path().filename().string().rfind("capture-", 0) == 0) out.push_back(e.path());
    return out;
  }
};

TEST_F(CaptureBundle, ACaptureKeepsTheLightsInputsWithAManifestOfEveryFile) {
  fs::create_directory(addon_dir + "Sunweft");
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();
  draw_panel();  // the developer tools ask for the estimate ...
  g.play_frame();
  draw_panel();  // ... which the next render works out
  std::string size_line;
  for (const std::string& t : host->ui.texts())
    if (t.rfind("A capture also keeps the light's inputs in Sunweft/capture-<date>: about ", 0) == 0) size_line = t;
  ASSERT_FALSE(size_line.empty()) << "the size is said before the capture";
  const double estimated_mb = std::strtod(size_line.c_str() + size_line.find("about ") + 6, nullptr);

  capture_frames(g);
  const std::vector<fs::path> found = bundles();
  ASSERT_EQ(found.size(), 1u);
  const fs::path dir = found[0];
  const std::string status = capture::bundle_status().c_str();
  EXPECT_EQ(status.rfind("Inputs kept: 14 files, ", 0), 0u) << status;
  EXPECT_NE(status.find("-> Sunweft/" + dir.filename().string()), std::string::npos) << status;
  EXPECT_TRUE(host->log_has("Sunweft: the light's inputs kept in " + dir.string())) << "the path for the replay";
  draw_panel();
  EXPECT_NE(host->ui.find(status, "text"), nullptr) << "shown under the capture's status";

  capture::Manifest m;
  std::string error;
  ASSERT_TRUE(capture::parse_manifest(read_all(dir / "manifest.txt"), &m, &error)) << error;
  EXPECT_TRUE(capture::check_manifest_against_limits(m, uint64_t{1} << 40, &error)) << error;
  EXPECT_EQ(m.made_by, "Sunweft 0.2 beta");
  EXPECT_FALSE(fs::exists(dir / "manifest.txt.part"));
  uint64_t total = 0;
  size_t listed = 0;
  for (const capture::ManifestFile& f : m.files) {
    SCOPED_TRACE(f.name);
    const std::string bytes = read_all(dir / f.name);
    EXPECT_EQ(bytes.size(), f.size);
    EXPECT_EQ(capture::fnv1a64(bytes.data(), bytes.size()), f.hash);
    total += bytes.size();
    ++listed;
    if (f.kind != capture::BundleFileKind::texture) continue;
    capture::TextureHeader h;
    size_t texels = 0;
    ASSERT_TRUE(capture::parse_texture(f.name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &h,
                                       &texels, &error))
        << error;
    EXPECT_TRUE(capture::texture_matches_manifest(h, f, &error)) << error;
  }
  EXPECT_EQ(listed + 1, std::distance(fs::directory_iterator(dir), fs::directory_iterator{})) << "no file unlisted";
  // The textures as the game made them, and every part the light read.
  auto line_of = [&](const char* name) -> const capture::ManifestFile* {
    for (const capture::ManifestFile& f : m.files)
      if (f.name == name) return &f;
    return nullptr;
  };
  ASSERT_NE(line_of("shadow-map.tex"), nullptr);
  EXPECT_EQ(line_of("shadow-map.tex")->width, 2048u);
  EXPECT_EQ(line_of("shadow-map.tex")->layers, 4u);
  ASSERT_NE(line_of("image-before.tex"), nullptr);
  EXPECT_EQ(line_of("image-before.tex")->format, host::fmt::r16g16b16a16_float);
  EXPECT_EQ(line_of("image-before.tex")->width, 1920u);
  ASSERT_NE(line_of("depth.tex"), nullptr);
  EXPECT_EQ(line_of("depth.tex")->width, 1280u);
  for (const char* name : {"terrain.tex", "game-b12.bin", "game-b13.bin", "lights-buffer.bin"})
    EXPECT_NE(line_of(name), nullptr) << name;
  EXPECT_EQ(line_of("atlas.tex"), nullptr) << "the fires' shadows are off: the atlas is not read";
  EXPECT_LE(static_cast<double>(total) / 1e6, estimated_mb + 0.05) << "said before: about " << estimated_mb;
  EXPECT_GE(static_cast<double>(total) / 1e6, estimated_mb * 0.97);

  // The game's rows as it pushed them, the settings and the frame's facts.
  std::vector<float> b0, b1, cascade2;
  g.write_view_constants(&b0, &b1);
  g.write_cascade_constants(2, &cascade2);
  const std::string kept_b0 = read_all(dir / "game-b0.bin"), kept_cascades = read_all(dir / "game-cascades.bin");
  EXPECT_EQ(std::memcmp(kept_b0.data(), b0.data(), 1024), 0);
  EXPECT_EQ(std::memcmp(kept_cascades.data() + 2 * 64, cascade2.data(), 64), 0);
  const auto settings = capture::key_value_lines(read_all(dir / "settings.txt"));
  using P = std::pair<std::string, std::string>;
  EXPECT_NE(std::find(settings.begin(), settings.end(), P{"Steps", "32"}), settings.end());
  EXPECT_NE(std::find(settings.begin(), settings.end(), P{"Density", "10"}), settings.end());
  EXPECT_NE(std::find(settings.begin(), settings.end(), P{"PostShader", "382CDBDB"}), settings.end());
  const auto facts = capture::key_value_lines(read_all(dir / "frame.txt"));
  EXPECT_NE(std::find(facts.begin(), facts.end(), P{"view_rect", "0 0 1280 720"}), facts.end());
  EXPECT_NE(std::find(facts.begin(), facts.end(), P{"game_depth_format", "40"}), facts.end());
  EXPECT_FALSE(renderer::input_copy_wanted()) << "nothing left waiting";
}

TEST_F(CaptureBundle, WithoutTheFolderSunweftNothingIsKeptAndTheToolsSaySo) {
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();
  draw_panel();
  EXPECT_TRUE(host->ui.has_text(
      "The light's inputs are kept with a capture only when the folder Sunweft exists beside the add-on."));
  capture_frames(g);
  EXPECT_EQ(std::string(capture::bundle_status().c_str()),
            "The light's inputs are kept only when the folder Sunweft exists beside the add-on");
  EXPECT_FALSE(fs::exists(addon_dir + "Sunweft")) << "the add-on never makes its data folder";
  EXPECT_FALSE(renderer::input_copy_wanted());
  EXPECT_TRUE(fs::exists(addon_dir + "GLMV_frame.txt")) << "the capture itself as ever";
}

TEST_F(CaptureBundle, ABundleThatCannotBeWrittenWholeSaysSoAndHasNoManifest) {
  const char* full = "/dev/full";
  const int fd = ::open(full, O_WRONLY);
  if (fd < 0) GTEST_SKIP() << full << " cannot be opened for writing here";
  ::close(fd);
  fs::create_directory(addon_dir + "Sunweft");
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();
  capture::arm_capture(0);
  std::vector<fs::path> found;
  for (int f = 0; f < 10 && found.empty(); ++f) {
    g.play_frame();
    found = bundles();  // made when the recording begins
  }
  ASSERT_EQ(found.size(), 1u);
  fs::create_symlink(full, found[0] / "shadow-map.tex");  // the disk fills at the second file
  for (int f = 0; f < 20; ++f) g.play_frame();
  capture::finish_capture_writes();
  EXPECT_EQ(std::string(capture::bundle_status().c_str()),
            "The light's inputs could not be written whole (shadow-map.tex in Sunweft/" + found[0].filename().string() +
                "): no manifest was written");
  EXPECT_FALSE(fs::exists(found[0] / "manifest.txt"));
  EXPECT_FALSE(fs::exists(found[0] / "manifest.txt.part"));
  EXPECT_TRUE(host->log_contains("Sunweft: The light's inputs could not be written whole (shadow-map.tex"));
}

TEST_F(CaptureBundle, ArmingAgainDropsABundleUnderWay) {
  fs::create_directory(addon_dir + "Sunweft");
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();
  capture::arm_capture(0);
  for (int f = 0; f < 10 && !renderer::input_copy_wanted(); ++f) g.present();  // no frames: the light waits
  ASSERT_TRUE(renderer::input_copy_wanted());
  EXPECT_EQ(std::string(capture::bundle_status().c_str()), "Keeping the light's inputs...");
  capture::arm_capture(5);
  EXPECT_FALSE(renderer::input_copy_wanted()) << "the request is taken back";
  EXPECT_EQ(std::string(capture::bundle_status().c_str()), "");
}

TEST_F(CaptureBundle, InputsThatNeverComeBackAreGivenUpSaying) {
  fs::create_directory(addon_dir + "Sunweft");
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();
  capture::arm_capture(0);
  for (uint32_t f = 0; f < capture::bundle_presents_most + 20; ++f) g.present();  // no light: no render
  EXPECT_EQ(std::string(capture::bundle_status().c_str()),
            "The light's inputs were not kept: the light did not run while the capture waited for them");
  EXPECT_FALSE(renderer::input_copy_wanted());
}

}  // namespace
