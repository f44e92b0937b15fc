/*
 * Checks everything that can be checked without a device first: the bundle is read, made into a
 * frame and its settings merged with the --set values before the host opens the GPU. The
 * configuration and the held clock are then set ahead of loading the add-on. After the plays, the
 * pictures and the overlay's lines are taken while the game still lives, and the add-on is
 * unloaded once it is gone. Early failures return at once; later ones gather in two flags that
 * decide the exit code.
 */
#include "tools/replay/replay_from_capture.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "settings/settings_model.hpp"
#include "sim/host/sim_host.hpp"
#include "sim/imgui/sim_png.hpp"
#include "tools/replay/replay_dred.hpp"
#include "tools/replay/replay_from_capture_frame.hpp"
#include "tools/replay/replay_pictures.hpp"
#include "tools/replay/replay_scene.hpp"

namespace replay {
namespace {

constexpr uint64_t hour_ms = 3600000;

// The machine's memory, the most a bundle may ask for.
uint64_t machine_memory() {
  // sysconf answers -1 for what it cannot tell, which a cast to unsigned would turn into an
  // enormous size, so both are tested first; the fallback is 4 GiB.
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : (uint64_t{1} << 32);
}

sim::Picture tone_mapped(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, float exposure) {
  // Two bytes make one half, so a texel of 8 bytes gives four; memcpy moves them without reading
  // the byte buffer through another type.
  std::vector<uint16_t> halves(rgba.size() / 2);
  std::memcpy(halves.data(), rgba.data(), halves.size() * 2);
  return sim::tone_map(halves.data(), width, height, exposure);
}

// Remembers how far it has printed, so print can be called after any step and shows just the lines
// added since. The host must outlive it.
class LogPrinter {
 public:
  explicit LogPrinter(const sim::Host& host) : host_(host) {}
  void print() {
    const auto log = host_.log();
    for (; printed_ < log.size(); ++printed_)
      std::printf("log %s | %s\n",
                  log[printed_].level == 1   ? "ERROR"
                  : log[printed_].level == 2 ? "WARN "
                                             : "INFO ",
                  log[printed_].text.c_str());
  }

 private:
  const sim::Host& host_;
  size_t printed_ = 0;  // log lines already printed
};

}  // namespace

int run_from_capture(const FromCaptureRun& run) {
  capture::Bundle bundle;
  std::string error;
  if (!capture::read_bundle(run.folder, machine_memory(), &bundle, &error)) {
    std::printf("from-capture | %s\n", error.c_str());
    return 1;
  }
  CapturedFrame frame;
  if (!captured_frame_of(bundle, &frame, &error)) {
    std::printf("from-capture | %s\n", error.c_str());
    return 1;
  }
  SettingPairs settings;
  if (!replay_settings(frame.settings, run.sets, &settings, &error)) {
    std::printf("from-capture | %s\n", error.c_str());
    // A setting that does not pass ends with 2, while the other failures here end with 1.
    return 2;
  }
  bundle = capture::Bundle{};  // the frame holds what it needs

  sim::Host host;
  std::string why;
  if (host.open_gpu(&why, false) != sim::GpuOpened::ok) {
    std::printf("from-capture | a captured frame is replayed on the GPU backend only, and there is none (%s)\n",
                why.c_str());
    return 1;
  }
  std::printf("from-capture | %s, taken %s, frame %llu: %ux%u rendered, %ux%u image, cascades %ux%u x %u\n",
              run.folder.c_str(), frame.taken.c_str(), static_cast<unsigned long long>(frame.frame),
              frame.options.render_width, frame.options.render_height, frame.options.image_width,
              frame.options.image_height, frame.options.shadow_width, frame.options.shadow_width,
              frame.options.cascade_layers);
  // Before load_addon, because the add-on takes its settings on load.
  for (const auto& [key, value] : settings) host.set_config(settings::config_section, key, value);
  for (const std::string& set : run.sets) std::printf("from-capture | --set %s\n", set.c_str());
  // The light's clock stands at the captured frame's time (the same modulo an hour, never 0).
  host.clock.tick_ms = hour_ms + frame.time_ms;
  host.clock_held = true;

  DredRun copy;  // the add-on runs from a copy in the output folder, as in the live replay
  copy.out_dir = run.out;
  const std::string addon_path = prepare_dred_run(host, copy);
  // An empty path means the copy failed, and load_addon is then not tried.
  if (addon_path.empty() || !host.load_addon(addon_path)) {
    std::printf("The add-on did not load.\n");
    return 1;
  }
  wait_for_shader_builds(host);
  LogPrinter log(host);
  log.print();
  bool written = false, refused = false;
  {
    // The inner scope ends the game before the add-on is unloaded below. The game keeps a
    // reference to the frame, which is declared further out and so outlives it.
    CapturedGame game(host, frame);
    const auto play = [&]() {
      game.play_frame();
      host.ui.open_header("Details", true);
      host.draw_overlay(game.game().runtime);
      log.print();
    };
    const int plays = run.plays > 0 ? run.plays : captured_frame_plays();
    const uint32_t skipped = game.align_frame_number(0, plays);
    std::printf(
        "from-capture | the frame played %d times after %u presents without it, so that the last is frame %llu "
        "as captured (modulo %llu, the light's noise), the clock held at %llu ms\n",
        plays, skipped, static_cast<unsigned long long>(frame.frame),
        static_cast<unsigned long long>(noise_period_frames), static_cast<unsigned long long>(frame.time_ms));
    for (int f = 0; f < plays; ++f) play();

    Pictures pictures(run.out);
    // One exposure, taken from the image before the light, serves all the pictures, so a
    // difference in brightness between them comes from the light and not from the tone mapping.
    const float exposure = captured_exposure(frame.image);
    const uint32_t w = frame.image.width, h = frame.image.height;
    const sim::Picture before = tone_mapped(frame.image.data[0], w, h, exposure);
    written = pictures.write_picture("before.png", before);
    const std::vector<uint8_t> after = game.image_after();
    if (after.empty()) {
      std::printf("picture | after.png not written: the image could not be read back\n");
      written = false;
    } else {
      const sim::Picture after_picture = tone_mapped(after, w, h, exposure);
      // The write stands left of written in the condition, so this picture is still attempted when
      // an earlier one failed, and the failure is kept.
      written = pictures.write_picture("after.png", after_picture) && written;
      written = pictures.write_picture("side-by-side.png", sim::side_by_side(before, after_picture)) && written;
    }
    host.ui.open_header("Details", true);
    host.ui.tick("Show the light alone", true);
    // play draws the overlay after its frame, so the new tick needs a draw of its own ahead of the
    // frame it should change.
    host.draw_overlay(game.game().runtime);
    play();
    const std::vector<uint8_t> alone = game.image_after();
    written =
        !alone.empty() && pictures.write_picture("light-alone.png", tone_mapped(alone, w, h, exposure)) && written;
    host.ui.tick("Show the light alone", false);
    host.draw_overlay(game.game().runtime);

    host.ui.open_header("Details", true);
    host.ui.open_header("Developer tools", true);
    host.draw_overlay(game.game().runtime);
    for (const auto& t : host.ui.texts()) std::printf("overlay | %s\n", t.c_str());
    host.destroy_effect_runtime(game.game().runtime);
  }
  host.after_present = nullptr;  // the add-on's code goes with it
  host.unload_addon();
  // Catches what was logged while the add-on unloaded.
  log.print();
  finish_dred_run(copy);
  // A refused dispatch makes the exit code 1 even when all the pictures were written.
  for (const std::string& fault : host.dispatch_faults()) {
    std::printf("device | %s\n", fault.c_str());
    refused = true;
  }
  return written && !refused ? 0 : 1;
}

}  // namespace replay
