/*
 * Builds the bug report by appending to one string, section after section. Short formatted pieces
 * go through append_format, which cuts them to a fixed size; the device's name, the details,
 * module names and log lines first pass through append_valid_utf8. The module list is taken once
 * and serves two sections: the loaded add-ons, and the search for the host's log.
 */
#include "diagnostics/ui/diagnostics_ui_report.hpp"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/base_state.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_report_log.hpp"
#include "platform/os.hpp"
#include "platform/printf_like.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"
#include "settings/ui/settings_ui_details.hpp"

namespace diagnostics {
namespace {

constexpr uint32_t modules_most = 1024;    // loaded modules looked at
constexpr size_t piece_capacity = 512;     // a formatted piece is cut to 511 characters
constexpr size_t description_bytes = 256;  // the device's description, the end mark included
constexpr const char* log_name = "ReShade.log";
constexpr std::string_view listed_extensions[3] = {".addon64", ".addon", ".asi"};

void append_format(std::string* out, const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3);
void append_format(std::string* out, const char* fmt, ...) {
  char piece[piece_capacity];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(piece, sizeof(piece), fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, not what it stored: for 600
  // characters it returns 600 while the buffer holds 511, so the length is limited. An error
  // (negative) or an empty result appends nothing.
  if (n > 0) out->append(piece, static_cast<size_t>(n) < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece) - 1);
}

// Needs a runtime that is not null. Without a device the line still appears, with an empty name
// and zeros.
void append_gpu(std::string* out, host::effect_runtime* runtime) {
  host::device* device = runtime->get_device();
  char description[description_bytes] = {};  // a device that reports nothing gives an empty name
  uint32_t vendor = 0, driver = 0;
  if (device != nullptr) {
    device->get_property(host::device_properties::description, description);
    device->get_property(host::device_properties::vendor_id, &vendor);
    device->get_property(host::device_properties::driver_version, &driver);
  }
  description[description_bytes - 1] = '\0';  // whatever the device wrote, the name ends in the buffer
  std::string name;
  append_valid_utf8(description, &name);
  append_format(out, "GPU: %s (vendor %04X, driver %u)\n", name.c_str(), vendor, driver);
}

// Leaves its line open: the caller's next text begins with the newline that ends it.
void append_settings(std::string* out) {
  const settings::Settings& s = settings::settings();
  const int32_t resolution = s.LightResolution;
  char resolution_text[16];
  // Auto is a marker value, not a divisor; any other value prints as a fraction, so 2 gives "1/2".
  if (resolution == settings::light_resolution_auto) {
    std::snprintf(resolution_text, sizeof(resolution_text), "auto");
  } else {
    std::snprintf(resolution_text, sizeof(resolution_text), "1/%d", static_cast<int>(resolution));
  }
  append_format(out, "Settings: Enabled=%d FollowWeather=%d DimBehind=%d FireShadows=%d Steps=%d LightResolution=%s",
                s.Enabled ? 1 : 0, s.FollowWeather ? 1 : 0, s.DimBehind ? 1 : 0, s.FireShadows ? 1 : 0,
                static_cast<int>(s.Steps), resolution_text);
  // Walks the settings table, so a row added there shows up here by itself. Each row is a piece of
  // its own, so the length limit of a piece applies to one setting and not to the whole line.
  for (const settings::FloatSettingRow& row : settings::FloatSettings)
    append_format(out, " %s=%.2f", row.key, static_cast<double>((s.*row.field).get()));
}

// The process's modules, at most 1024; empty when they cannot be enumerated.
std::vector<os::module_handle> process_modules() {
  std::vector<os::module_handle> modules(modules_most);
  uint32_t needed = 0;
  if (!os::enum_process_modules(modules.data(), modules_most, &needed)) return {};
  // needed is in bytes and may exceed what the array holds: 9600 bytes of 8-byte handles are 1200
  // modules, of which 1024 are kept. Without the limit, resize would add empty handles after the
  // filled ones.
  const size_t count = needed / sizeof(os::module_handle);
  modules.resize(count < modules_most ? count : modules_most);
  return modules;
}

// The part after the last separator (both count: the simulated host's paths use '/').
std::string_view file_name_of(std::string_view path) {
  // The result is a view into path and must not outlive it. A path without a separator comes back
  // whole.
  const size_t p = path.find_last_of("\\/");
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// Folds only the letters A to Z, without the locale; all other bytes must match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool listed_module(std::string_view file_name) {
  // Only the last dot counts: "mod.asi" gives ".asi" and is listed, "mod.asi.dll" gives ".dll" and
  // is not.
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = file_name.substr(dot);
  for (std::string_view e : listed_extensions)
    if (same_ignoring_case(extension, e)) return true;
  return false;
}

void append_modules(std::string* out, const std::vector<os::module_handle>& modules) {
  for (os::module_handle m : modules) {
    const std::string path = os::module_file_name(m);
    if (path.empty()) continue;  // its path cannot be read
    const std::string_view name = file_name_of(path);
    if (!listed_module(name)) continue;
    append_valid_utf8(name, out);
    out->push_back('\n');
  }
}

// The host's log: beside the game's executable, else beside the host's module (the first that
// exports ReShadeRegisterAddon). False when neither can be read.
bool read_host_log(const std::vector<os::module_handle>& modules, std::vector<char>* tail) {
  const std::string game_folder = os::folder_of(os::executable_path());
  // Folder and file name are joined without a separator, so the folder must already end in one. An
  // empty folder is skipped, as the bare name would be looked up in the current directory.
  if (!game_folder.empty() && os::read_file_tail(game_folder + log_name, host_log_tail_bytes, tail)) return true;
  for (os::module_handle m : modules) {
    if (os::module_export(m, "ReShadeRegisterAddon") == nullptr) continue;
    const std::string host_folder = os::folder_of(os::module_file_name(m));
    // The first module with the export decides: if its log cannot be read, no further module is
    // tried.
    return !host_folder.empty() && os::read_file_tail(host_folder + log_name, host_log_tail_bytes, tail);
  }
  return false;
}

void append_log_problems(std::string* out, const std::vector<os::module_handle>& modules) {
  std::vector<char> tail;
  if (!read_host_log(modules, &tail)) {
    out->append("(ReShade.log not found)\n");
    return;
  }
  // The lines are views, so tail must stay alive and unchanged until the last one is appended.
  const std::vector<std::string_view> problems = host_log_problems(std::string_view(tail.data(), tail.size()));
  if (problems.empty()) out->append("(none)\n");
  for (std::string_view line : problems) {
    append_valid_utf8(line, out);
    out->push_back('\n');
  }
}

}  // namespace

std::string build_bug_report(host::effect_runtime* runtime) {
  std::string out;
  append_format(&out, "Sunweft %s report\n", base::base_state().version_text.load(std::memory_order_relaxed));
  if (runtime != nullptr) append_gpu(&out, runtime);
  out.append("Lighting mode (raster / RT / PT), upscaler, frame generation: PLEASE FILL IN\n");
  append_format(&out, "GPU time: %.2f ms\n", renderer::read_light_readings().gpu_milliseconds);
  append_settings(&out);

  out.append("\n\n--- Details\n");
  const std::string& details = settings::DetailsText();
  if (details.empty()) {
    out.append("(open the Details section once)\n");
  } else {
    append_valid_utf8(details, &out);
  }

  const std::vector<os::module_handle> modules = process_modules();
  out.append("\n--- Add-ons and mods loaded\n");
  append_modules(&out, modules);
  out.append("\n--- Problems in ReShade.log (last 20)\n");
  append_log_problems(&out, modules);
  return out;
}

}  // namespace diagnostics
