// sunweft-replay: loads the add-on into the simulated host, plays the built-in scene for a few
// frames, prints what happened and writes pictures of the last frame. The add-on runs from a copy
// in the output folder, so the files it writes beside itself (GLMV_dred.txt, GLMV_frame.txt) land
// there too. --capture also takes a frame capture (and, on the GPU backend, keeps the light's
// inputs in the data folder Sunweft made beside the copy); --host-log FILE prints the bug report of the
// run with FILE as the host's log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/sim_host.hpp"
#include "sim/scene/sim_scene.hpp"
#include "tools/replay/replay_bug_report.hpp"
#include "tools/replay/replay_capture.hpp"
#include "tools/replay/replay_cpu.hpp"
#include "tools/replay/replay_dred.hpp"
#include "tools/replay/replay_from_capture.hpp"
#include "tools/replay/replay_pictures.hpp"
#include "tools/replay/replay_report.hpp"
#include "tools/replay/replay_scene.hpp"
#include "tools/replay/replay_views.hpp"

namespace {

// The add-on's renderer status (the shader build's outcome), as the loaded library reports it.
void print_renderer_status(const sim::Host& host) {
  using StatusFn = void (*)(char*, size_t);
  void* symbol = host.addon_symbol("SunweftRendererStatus");
  StatusFn fn = nullptr;
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn == nullptr) return;
  char text[256];
  fn(text, sizeof(text));
  std::printf("renderer | %s\n", text);
}

struct Options {
  int frames = static_cast<int>(sim::camera_path_frames());  // the camera path, ending still
  std::string out = "replay-out/";                           // where the pictures go
  bool gpu = true;                                           // the GPU-backed device, when there is one
  replay::DredRun dred;                                      // --dred, --remove-device
  bool capture = false;                                      // --capture: a frame capture, GLMV_frame.txt
  replay::BugReportRun report;                               // --host-log FILE
  replay::FromCaptureRun from_capture;                       // --from-capture DIR, --set Key=Value
};

void print_help() {
  std::printf(
      "sunweft-replay: plays the built-in scene with the add-on loaded into the simulated host, prints\n"
      "what the add-on reports, and writes pictures of the last frame.\n"
      "\n"
      "  --frames N   frames to play (default %u: the camera path, ending with the camera still\n"
      "               long enough for the light's history to settle); with --from-capture, how\n"
      "               often the captured frame plays (default: until the eased fog has settled)\n"
      "  --out DIR    folder for the pictures (default replay-out/)\n"
      "  --no-gpu     the simulated device without a GPU: the light's commands are kept, not run,\n"
      "               so only the pictures of the scene itself are written\n"
      "  --capture    presses \"Capture one frame (in 5 s)\", plays until GLMV_frame.txt is written\n"
      "               into the output folder and prints its path; on the GPU backend also the\n"
      "               folder of the light's inputs it keeps in Sunweft/ there\n"
      "  --dred       sets the \"DRED\" key, so the add-on switches the removal data on\n"
      "  --remove-device  removes the device in the middle of a frame half-way through and prints\n"
      "               the GLMV_dred.txt the add-on wrote into the output folder\n"
      "  --host-log FILE  places FILE where the host keeps its log (beside the game's executable,\n"
      "               in the output folder), presses \"Copy report for a bug report\" at the end\n"
      "               and prints the bug report from the clipboard\n"
      "  --from-capture DIR  replays the frame a capture kept in DIR (a folder Sunweft/capture-<date>)\n"
      "               instead of the scene: before.png, after.png, light-alone.png and\n"
      "               side-by-side.png into --out, and the Details lines; GPU backend only\n"
      "  --set Key=Value  with --from-capture: a setting for the replay, after the capture's own\n"
      "               (a key the add-on stores, e.g. Steps=64); may be given more than once\n"
      "  --help       this text\n",
      sim::camera_path_frames());
}

// False (after saying why) for arguments it does not know.
bool parse(int argc, char** argv, Options* o, bool* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      *help = true;
    } else if (a == "--no-gpu") {
      o->gpu = false;
    } else if (a == "--capture") {
      o->capture = true;
    } else if (a == "--dred") {
      o->dred.dred = true;
    } else if (a == "--remove-device") {
      o->dred.remove_device = true;
    } else if (a == "--frames" || a == "--out" || a == "--host-log" || a == "--from-capture" || a == "--set") {
      if (i + 1 >= argc) {
        std::printf("%s wants a value (--help lists the options)\n", a.c_str());
        return false;
      }
      const std::string v = argv[++i];
      if (a == "--out") {
        o->out = v;
        continue;
      }
      if (a == "--host-log") {
        o->report.host_log = v;
        continue;
      }
      if (a == "--from-capture") {
        o->from_capture.folder = v;
        continue;
      }
      if (a == "--set") {
        o->from_capture.sets.push_back(v);
        continue;
      }
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || n < 1 || n > 1000000) {
        std::printf("--frames wants a number of frames from 1 to 1000000, not \"%s\"\n", v.c_str());
        return false;
      }
      o->frames = static_cast<int>(n);
      o->from_capture.plays = static_cast<int>(n);  // with --from-capture: the captured frame's plays
    } else {
      std::printf("unknown argument \"%s\" (--help lists the options)\n", a.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!parse(argc, argv, &options, &help)) return 2;
  if (help) {
    print_help();
    return 0;
  }
  if (!options.from_capture.sets.empty() && options.from_capture.folder.empty()) {
    std::printf("--set goes with --from-capture (--help lists the options)\n");
    return 2;
  }
  if (!options.from_capture.folder.empty()) {
    options.from_capture.out = options.out;
    return replay::run_from_capture(options.from_capture);
  }
  const int frames = options.frames;
  sim::Host host;
  // The add-on's handler timing on the system's clocks (the tick count stays driven).
  host.use_system_timing_clocks(true);
  bool runs_gpu = false;  // the light's commands run on the GPU backend
  if (options.gpu) {
    // Before the game makes its device: only devices made afterwards run on the GPU backend.
    std::string why;
    runs_gpu = host.open_gpu(&why, false) == sim::GpuOpened::ok;
    if (runs_gpu)
      std::printf("device | the GPU backend: the light's commands run on the Vulkan device\n");
    else
      std::printf("device | no GPU backend (%s): the light's commands are kept, not run\n", why.c_str());
  }
  options.dred.out_dir = options.out;
  options.report.out_dir = options.out;
  if (!options.report.host_log.empty() && !replay::place_host_log(host, options.report)) return 2;
  const std::string addon_path = replay::prepare_dred_run(host, options.dred);
  // The light's inputs are kept only from a device that runs the copies of them.
  const bool keep_inputs = options.capture && runs_gpu && !addon_path.empty();
  if (keep_inputs && !replay::prepare_capture_folder(addon_path)) return 1;
  if (addon_path.empty() || !host.load_addon(addon_path)) {
    std::printf("The add-on did not load.\n");
    return 1;
  }
  // The host's own timing around each call into the add-on, with the add-on's counters beside.
  sim::ThreadCountersFn counters = nullptr;
  if (void* symbol = host.addon_symbol("SunweftThreadTimingCounters"))
    std::memcpy(&counters, &symbol, sizeof(counters));
  host.time_callbacks(true, counters);
  replay::wait_for_shader_builds(host);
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
  replay::Pictures pictures(options.out);
  replay::CpuComparison cpu(host);
  bool status_printed = false;  // the shader build's outcome, after the first frame
  // A capture keeps the scene playing until its file is written.
  for (int f = 0; f < frames ||
                  (options.capture && f < replay::capture_frame_limit && !replay::capture_finished(host, keep_inputs));
       ++f) {
    if (options.dred.remove_device && f == frames / 2) {
      const bool report = replay::play_frame_removing_device(host, scene.game(), options.dred, addon_path);
      print_log();
      host.after_present = nullptr;  // the add-on's code goes with it
      host.unload_addon();
      replay::finish_dred_run(options.dred);
      replay::finish_bug_report_run(options.report);
      return report ? 0 : 1;  // the game's device is gone: no pictures
    }
    scene.play_frame();
    // A player watching Details: the overlay is drawn each frame with it open, so its CPU line has
    // measured by the end, when overlay.png is drawn.
    host.ui.open_header("Details", true);
    host.draw_overlay(scene.game().runtime);
    print_log();
    if (!status_printed) print_renderer_status(host), status_printed = true;
    if (f == 0 && options.capture) replay::press_capture_button(host, scene.game().runtime);
    seconds.after_frame();
    scene.print_frame_summary();
    // The add-on's timing starts at the present after the first overlay: both sides count from
    // the end of that frame, to the end of the walk (the held frames' game then makes its device
    // and builds the shader program again, once, in its first present).
    if (f == 1) cpu.start();
    if (f > 1 && !cpu.finished()) cpu.frame_played();
    if (f + 1 == static_cast<int>(sim::camera_path_still_from())) cpu.finish();
  }
  if (!cpu.finished()) cpu.finish();
  scene.print_end_summary();
  bool written = pictures.write(scene.game());
  written = replay::write_debug_views(host, scene, pictures) && written;
  written = pictures.write_overlay(host, scene.game().runtime) && written;
  const bool reported = options.report.host_log.empty() || replay::print_bug_report(host, scene.game().runtime);
  if (scene.game().device->runs_commands()) {
    // Then the campfire at night: its glow in the mist and the dust it lights near the camera.
    scene.play_campfire_night([&]() {
      print_log();
      seconds.after_frame();
    });
    written = replay::write_campfire_night(host, scene, pictures) && written;
    written = replay::write_compare(host, scene, pictures) && written;
  }
  host.after_present = nullptr;  // the add-on's code goes with it
  host.unload_addon();           // the detach waits for a capture file still being written
  print_log();
  const bool captured = !options.capture || replay::print_capture_path(host, addon_path, keep_inputs);
  replay::finish_dred_run(options.dred);
  replay::finish_bug_report_run(options.report);
  // Each of the light's dispatches had every parameter of its layout set: the simulated lists
  // refuse one that had not, as Direct3D 12 would misbehave with it.
  const std::vector<std::string> refused = host.dispatch_faults();
  for (const std::string& fault : refused) std::printf("device | %s\n", fault.c_str());
  cpu.print();
  return written && captured && reported && refused.empty() ? 0 : 1;
}
