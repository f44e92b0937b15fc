#include "tools/replay/replay_capture.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace replay {

namespace fs = std::filesystem;

void press_capture_button(sim::Host& host, sim::EffectRuntime* runtime) {
  host.ui.open_header("Developer tools", true);
  host.ui.press("Capture one frame (in 5 s)");
  host.draw_overlay(runtime);
}

bool capture_finished(const sim::Host& host) {
  return host.log_contains("Sunweft: Captured: ") || host.log_has("Sunweft: Could not write GLMV_frame.txt");
}

bool print_capture_path(const sim::Host& host, const std::string& addon_path) {
  std::error_code ec;
  const fs::path file = fs::absolute(fs::path(addon_path).parent_path() / "GLMV_frame.txt", ec);
  if (!host.log_contains("Sunweft: Captured: ") || ec || !fs::is_regular_file(file, ec)) {
    std::printf("capture | no GLMV_frame.txt was written\n");
    return false;
  }
  std::printf("capture | %s\n", file.string().c_str());
  return true;
}

}  // namespace replay
