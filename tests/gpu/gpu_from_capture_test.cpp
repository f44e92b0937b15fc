// A captured frame replayed from its bundle: the simulated scene held still (its camera where the
// path ends, the clock held, so that every frame is the captured one but for the light's noise,
// which follows the frame number) and captured once the add-on's eased air has settled; then a new
// game on a new device plays the bundle's inputs as sunweft-replay --from-capture does, its last
// frame numbered as the captured one. Its image after the light is the live frame's within one
// 8-bit step, not identical: the light's history starts again on the new device (the live one
// blended every frame since the first, the replay only its own), which leaves a last-place
// difference in some pixels. The same replay twice gives the same bytes, and a changed setting
// (Steps, as --set gives it) changes the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_bundle_read.hpp"
#include "capture/capture_module.hpp"
#include "frame/frame_facts.hpp"
#include "gpu/gpu_host_fixture.hpp"
#include "settings/settings_model.hpp"
#include "sim/imgui/sim_png.hpp"
#include "sim/scene/sim_scene.hpp"
#include "tools/replay/replay_from_capture.hpp"
#include "tools/replay/replay_from_capture_frame.hpp"
#include "tools/replay/replay_from_capture_settings.hpp"

namespace {

namespace fs = std::filesystem;

// A small game of the scene (the light's passes cost a CPU's Vulkan device little), with the
// game's own shaders so that the add-on knows both passes by their hashes.
sim::GameOptions small_scene() {
  sim::GameOptions o;
  o.render_width = 240;
  o.render_height = 135;
  o.image_width = 320;
  o.image_height = 180;
  o.shadow_width = 1024;
  o.scene = true;
  return o;
}

sim::Picture tone_mapped(const std::vector<uint8_t>& rgba, const replay::CapturedFrame& frame) {
  std::vector<uint16_t> halves(rgba.size() / 2);
  std::memcpy(halves.data(), rgba.data(), halves.size() * 2);
  return sim::tone_map(halves.data(), frame.image.width, frame.image.height, replay::captured_exposure(frame.image));
}

int largest_step(const sim::Picture& a, const sim::Picture& b) {
  int most = 0;
  for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) most = std::max(most, std::abs(a.rgb[i] - b.rgb[i]));
  return most;
}

class FromCapture : public test::GpuGameTest {
 protected:
  // Plays the held scene until the light has settled, captures a frame, and reads its bundle.
  void capture_live_frame() {
    fs::create_directory(addon_dir + "Sunweft");
    host->clock.tick_ms = 3600000 + 123456;
    host->clock_held = true;
    sim::Game& g = make_gpu_game(small_scene());
    const sim::CameraPose pose = sim::camera_on_path(sim::camera_path_still_from());
    g.camera[0] = pose.position.x, g.camera[1] = pose.position.y, g.camera[2] = pose.position.z;
    g.yaw = pose.yaw;
    g.pitch = pose.pitch;
    for (int f = 0; f < replay::captured_frame_plays(); ++f) g.play_frame();
    capture::arm_capture(0);
    std::map<uint64_t, std::vector<uint8_t>> after_frame;  // by the frame number the light rendered it with
    for (int f = 0; f < 20; ++f) {
      const uint64_t n = frame::current_frame_number();
      g.play_frame();
      after_frame[n] = g.device->read_texture(g.image, 0);
    }
    capture::finish_capture_writes();
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(addon_dir + "Sunweft", ec))
      if (e.is_directory()) found.push_back(e.path());
    ASSERT_EQ(found.size(), 1u) << "one bundle";
    bundle_folder = found[0].string();
    capture::Bundle bundle;
    std::string error;
    ASSERT_TRUE(capture::read_bundle(bundle_folder, uint64_t{1} << 32, &bundle, &error)) << error;
    ASSERT_TRUE(replay::captured_frame_of(bundle, &frame, &error)) << error;
    ASSERT_EQ(after_frame.count(frame.frame), 1u) << "the captured frame is one of those read back";
    live_after = after_frame[frame.frame];
    // The game goes as a game's device goes: the add-on releases what it made on it.
    host->destroy_effect_runtime(g.runtime);
    for (const std::string& e : g.device->gpu_errors()) ADD_FAILURE() << "GPU: " << e;
    game_.reset();
  }

  // The bundle's frame on a new device, with the settings `sets` after the bundle's, as the
  // add-on reads them at attach; its image after the light.
  std::vector<uint8_t> replay_frame(const std::vector<std::string>& sets) {
    replay::SettingPairs settings;
    std::string error;
    EXPECT_TRUE(replay::replay_settings(frame.settings, sets, &settings, &error)) << error;
    for (const auto& [key, value] : settings) host->set_config(settings::config_section, key, value);
    settings::LoadSettings();
    host->clock.tick_ms = 3600000 + frame.time_ms;
    replay::CapturedGame game(*host, frame);
    EXPECT_TRUE(game.game().device->runs_commands());
    game.align_frame_number(frame::current_frame_number(), replay::captured_frame_plays());
    for (int f = 0; f < replay::captured_frame_plays(); ++f) game.play_frame();
    std::vector<uint8_t> after = game.image_after();
    for (const std::string& e : game.game().device->gpu_errors()) ADD_FAILURE() << "GPU: " << e;
    host->destroy_effect_runtime(game.game().runtime);
    return after;
  }

  std::vector<uint8_t> live_after;  // the live game's image after the captured frame
  std::string bundle_folder;        // the capture's bundle
  replay::CapturedFrame frame;      // read from it
};

TEST_F(FromCapture, TheReplayedFrameIsTheLiveFrameWithinOneStepAndItsSettingsChangeIt) {
  capture_live_frame();
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(frame.time_ms, 123456u) << "the light's clock in the captured frame";
  EXPECT_EQ(frame.options.render_width, 240u);
  EXPECT_EQ(frame.options.image_width, 320u);
  EXPECT_EQ(frame.options.shadow_width, 1024u);

  const std::vector<uint8_t> replayed = replay_frame({});
  ASSERT_EQ(replayed.size(), live_after.size());
  ASSERT_FALSE(replayed.empty());
  const sim::Picture live = tone_mapped(live_after, frame), again = tone_mapped(replayed, frame);
  const sim::Picture before = tone_mapped(frame.image.data[0], frame);
  EXPECT_GT(largest_step(before, live), 8) << "the light shows in the live frame";
  EXPECT_LE(largest_step(live, again), 1) << "the replayed frame is the live one within one 8-bit step";

  const std::vector<uint8_t> same = replay_frame({});
  EXPECT_EQ(same, replayed) << "the same replay gives the same bytes";
  const std::vector<uint8_t> fewer = replay_frame({"Steps=8"});
  ASSERT_EQ(fewer.size(), replayed.size());
  EXPECT_GT(largest_step(tone_mapped(fewer, frame), again), 1) << "Steps=8 marches the light differently";
}

}  // namespace
