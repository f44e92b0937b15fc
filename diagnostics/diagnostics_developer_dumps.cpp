// The two dumps of the developer section: the weather snapshot (written on the overlay thread)
// and the lights dump (recorded, read back and written on a thread that records the game's list).
// Each entry is formatted whole in memory and appended to its file in one write.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_state.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "frame/frame_facts.hpp"
#include "platform/os.hpp"
#include "platform/printf_like.hpp"
#include "renderer/renderer_lights_dump.hpp"

namespace diagnostics {
namespace {

constexpr const char* snapshots_file = "weather_snapshots.txt";
constexpr const char* lights_file = "lights_dump.txt";

void append_format(std::string* out, const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3);
void append_format(std::string* out, const char* fmt, ...) {
  char piece[256];  // the longest line (a snapshot's header with its 63-character name) fits
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(piece, sizeof(piece), fmt, args);
  va_end(args);
  if (n > 0) out->append(piece, static_cast<size_t>(n) < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece) - 1);
}

double d(float v) { return static_cast<double>(v); }

void append_rows(std::string* out, const char* label, const frame::float4* rows, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const frame::float4& r = rows[i];
    append_format(out, "%s[%3u] %.7g %.7g %.7g %.7g\n", label, i, d(r.x), d(r.y), d(r.z), d(r.w));
  }
}

// The add-on's data folder, "Sunweft" beside its own module file, with a closing separator; empty
// when the module's file is not known. The folder itself may not exist.
std::string developer_data_folder() {
  const std::string folder = os::folder_of(os::module_file_name(base::base_state().addon_module));
  if (folder.empty()) return {};
  return folder + "Sunweft" + os::path_separator();
}

// Appends `text` to `name` in the data folder; false when the file could not be opened
// (`*opened` false) or not all of it was written.
bool append_to_data_file(const char* name, const std::string& text, bool* opened) {
  *opened = false;
  const std::string folder = developer_data_folder();
  if (folder.empty()) return false;
  return os::append_file(folder + name, text.data(), text.size(), opened);
}

void set_lights_status(const char* text) {
  DeveloperState& dev = developer();
  std::lock_guard<std::mutex> guard(dev.texts_lock);
  dev.LightsDumpStatus.set(text);
}

// The dump's entry: its header, then one line per 16-byte row with the four words as floats and
// as bit patterns.
std::string lights_entry(const frame::FrameData& frame, const uint8_t* rows) {
  const os::local_time t = os::now_local();
  const frame::float4& camera = frame.view_b1[36];
  const frame::float4& sun = frame.view_b0[9];
  std::string out;
  out.reserve(size_t{renderer::lights_dump_rows} * 96 + 160);
  append_format(&out, "\n######## LIGHTS %04u-%02u-%02u %02u:%02u:%02u  camera %.2f %.2f %.2f  sun %.3f %.3f %.3f\n",
                t.year, t.month, t.day, t.hour, t.minute, t.second, d(camera.x), d(camera.y), d(camera.z), d(sun.x),
                d(sun.y), d(sun.z));
  for (uint32_t row = 0; row < renderer::lights_dump_rows; ++row) {
    uint32_t bits[4];
    float values[4];
    std::memcpy(bits, rows + size_t{row} * 16, sizeof(bits));
    std::memcpy(values, bits, sizeof(values));
    append_format(&out, "L[%4u] %.7g %.7g %.7g %.7g | %08X %08X %08X %08X\n", row, d(values[0]), d(values[1]),
                  d(values[2]), d(values[3]), bits[0], bits[1], bits[2], bits[3]);
  }
  return out;
}

}  // namespace

void WriteWeatherSnapshot() {
  DeveloperState& dev = developer();
  const frame::FrameData data = frame::copy_frame_data();
  if (data.view_frame == 0 || !data.globals_valid) {
    dev.SnapshotStatus.format("No constants yet (b0 %s, b12 %s)", data.view_frame != 0 ? "yes" : "no",
                              data.globals_valid ? "yes" : "no");
    return;
  }
  const os::local_time t = os::now_local();
  const frame::float4& sun = data.view_b0[9];
  const frame::float4& colour = data.view_b0[10];
  const frame::float4& camera = data.view_b1[36];
  std::string text;
  text.reserve(420 * 64);
  append_format(&text, "\n######## SNAPSHOT \"%s\" %04u-%02u-%02u %02u:%02u:%02u\n", dev.SnapshotName, t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  append_format(&text, "sun dir %.4f %.4f %.4f  colour %.3f %.3f %.3f  camera %.1f %.1f %.1f\n", d(sun.x), d(sun.y),
                d(sun.z), d(colour.x), d(colour.y), d(colour.z), d(camera.x), d(camera.y), d(camera.z));
  append_rows(&text, "F", data.view_b0, 64);
  append_rows(&text, "G", data.globals, 352);
  bool opened = false;
  if (!append_to_data_file(snapshots_file, text, &opened)) {
    dev.SnapshotStatus.set(opened ? "Could not write all of weather_snapshots.txt"
                                  : "Could not open weather_snapshots.txt");
    return;
  }
  dev.SnapshotStatus.format("Saved \"%s\" to Sunweft\\weather_snapshots.txt", dev.SnapshotName);
}

void DumpLightsIfArmed(host::command_list* cmd_list, const frame::FrameData& frame, const host::buffer_range& lights) {
  DeveloperState& dev = developer();
  if (!dev.LightsDumpArmed.load() || cmd_list == nullptr) return;
  if (lights.buffer.handle == 0) {
    set_lights_status("Waiting for the game's lighting pass...");
  } else if (!renderer::RecordLightsDump(cmd_list, lights)) {
    set_lights_status("Could not record a copy of the game's lights");
  }

  // Only while armed, a few frames: the copy's bytes live on the heap, not on a game thread's stack.
  std::vector<uint8_t> rows(renderer::lights_dump_size);
  if (!renderer::ReadBackLightsDump(cmd_list->get_device(), rows.data(), rows.size())) return;  // stays armed
  if (!dev.LightsDumpArmed.exchange(false)) return;  // another list's thread wrote it meanwhile

  bool opened = false;
  if (!append_to_data_file(lights_file, lights_entry(frame, rows.data()), &opened)) {
    set_lights_status(opened ? "Could not write all of lights_dump.txt" : "Could not open lights_dump.txt");
    return;
  }
  set_lights_status("Saved to Sunweft\\lights_dump.txt");
}

}  // namespace diagnostics
