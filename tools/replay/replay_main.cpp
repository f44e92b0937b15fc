// sunweft-replay: loads the add-on into the simulated host, plays the built-in scene for a few
// frames and prints what happened. --dred sets the "DRED" key, --remove-device removes the
// device in the middle of a frame half-way through, --out DIR runs the add-on from a copy in DIR
// so that the files it writes beside itself (GLMV_dred.txt) land there.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/sim_host.hpp"
#include "tools/replay/replay_dred.hpp"
#include "tools/replay/replay_report.hpp"
#include "tools/replay/replay_scene.hpp"

namespace {

// The add-on's renderer status (the shader build's outcome), as the loaded library reports it.
void print_renderer_status(const sim::Host& host) {
  using status_fn = void (*)(char*, size_t);
  void* symbol = host.addon_symbol("SunweftRendererStatus");
  status_fn fn = nullptr;
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn == nullptr) return;
  char text[256];
  fn(text, sizeof(text));
  std::printf("renderer | %s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 190;  // three seconds of the game's 16 ms frames
  replay::DredRun dred;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--dred") == 0) dred.dred = true;
    if (std::strcmp(argv[i], "--remove-device") == 0) dred.remove_device = true;
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) dred.out_dir = argv[++i];
  }
  sim::Host host;
  const std::string addon_path = replay::prepare_dred_run(host, dred);
  if (addon_path.empty() || !host.load_addon(addon_path)) {
    std::printf("The add-on did not load.\n");
    return 1;
  }
  replay::Scene scene(host);
  replay::SecondReport seconds(host);
  size_t printed = 0;
  auto print_log = [&]() {
    auto log = host.log();
    for (; printed < log.size(); ++printed)
      std::printf("log %s | %s\n",
                  log[printed].level == 1   ? "ERROR"
                  : log[printed].level == 2 ? "WARN "
                                            : "INFO ",
                  log[printed].text.c_str());
  };
  print_log();
  bool report = true;
  for (int f = 0; f < frames; ++f) {
    if (dred.remove_device && f == frames / 2) {
      report = replay::play_frame_removing_device(host, scene.game(), dred, addon_path);
      print_log();
      break;  // the game's device is gone
    }
    scene.play_frame();
    print_log();
    if (f == 0) print_renderer_status(host);
    seconds.after_frame();
    scene.print_frame_summary();
  }
  if (!dred.remove_device) scene.print_end_summary();
  host.unload_addon();
  replay::finish_dred_run(dred);
  return report ? 0 : 1;
}
