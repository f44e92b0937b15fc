#include "tools/replay/replay_capture.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace replay {

namespace fs = std::filesystem;

namespace {

constexpr const char* kept_line = "Sunweft: the light's inputs kept in ";  // the bundle's log line, then its folder

// Whether the add-on logged what became of the light's inputs.
bool bundle_finished(const sim::Host& host) {
  return host.log_contains(kept_line) || host.log_contains("Sunweft: the light's inputs were not kept") ||
         host.log_contains("Sunweft: The light's inputs could not be written whole") ||
         host.log_contains("Sunweft: the capture bundle's folder could not be made");
}

}  // namespace

bool prepare_capture_folder(const std::string& addon_path) {
  std::error_code ec;
  const fs::path data = fs::path(addon_path).parent_path() / "Sunweft";
  fs::create_directories(data, ec);
  if (ec || !fs::is_directory(data, ec)) {
    std::printf("capture | the folder %s could not be made: the light's inputs will not be kept\n",
                data.string().c_str());
    return false;
  }
  return true;
}

void press_capture_button(sim::Host& host, sim::EffectRuntime* runtime) {
  host.ui.open_header("Developer tools", true);
  host.ui.press("Capture one frame (in 5 s)");
  host.draw_overlay(runtime);
}

bool capture_finished(const sim::Host& host, bool inputs) {
  const bool written =
      host.log_contains("Sunweft: Captured: ") || host.log_has("Sunweft: Could not write GLMV_frame.txt");
  return written && (!inputs || bundle_finished(host));
}

bool print_capture_path(const sim::Host& host, const std::string& addon_path, bool inputs) {
  std::error_code ec;
  const fs::path file = fs::absolute(fs::path(addon_path).parent_path() / "GLMV_frame.txt", ec);
  if (!host.log_contains("Sunweft: Captured: ") || ec || !fs::is_regular_file(file, ec)) {
    std::printf("capture | no GLMV_frame.txt was written\n");
    return false;
  }
  std::printf("capture | %s\n", file.string().c_str());
  if (!inputs) return true;
  for (const auto& line : host.log()) {
    if (line.text.rfind(kept_line, 0) != 0) continue;
    const fs::path folder = fs::absolute(fs::path(line.text.substr(std::string(kept_line).size())), ec);
    if (ec || !fs::is_regular_file(folder / "manifest.txt", ec)) break;
    std::printf("capture | %s\n", folder.string().c_str());
    return true;
  }
  std::printf("capture | the light's inputs were not kept (the log says why)\n");
  return false;
}

}  // namespace replay
