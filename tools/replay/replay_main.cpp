// sunweft-replay: loads the add-on into the simulated host, plays the built-in scene for a few
// frames and prints what happened. --capture also takes a frame capture; --out DIR loads the
// add-on from a copy in DIR, where it writes its files.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/sim_host.hpp"
#include "tools/replay/replay_capture.hpp"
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
  bool capture = false;
  std::string out_dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--capture") == 0) capture = true;
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out_dir = argv[++i];
  }
  const std::string addon_path = replay::addon_path_for(out_dir);
  if (addon_path.empty()) return 1;
  sim::Host host;
  if (!host.load_addon(addon_path)) {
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
  // A capture keeps the scene playing until its file is written.
  for (int f = 0; f < frames || (capture && f < replay::capture_frame_limit && !replay::capture_finished(host)); ++f) {
    scene.play_frame();
    print_log();
    if (f == 0) print_renderer_status(host);
    if (f == 0 && capture) replay::press_capture_button(host, scene.game().runtime);
    seconds.after_frame();
    scene.print_frame_summary();
  }
  scene.print_end_summary();
  host.unload_addon();  // the detach waits for a capture file still being written
  print_log();
  if (capture && !replay::print_capture_path(host, addon_path)) return 1;
  return 0;
}
