#include "diagnostics/diagnostics_sources.hpp"

#include <mutex>

#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "platform/os.hpp"

namespace diagnostics {

frame::FrameData CopyFrameData() {
  frame::FrameModule& f = addon().frame;
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  return f.frame_data;
}

uint64_t GlobalsFrame() {
  frame::FrameModule& f = addon().frame;
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  return f.frame_data.globals_valid ? f.frame_data.globals_frame : 0;
}

uint64_t FrameNumber() { return addon().frame.frame_number.load(std::memory_order_relaxed); }

void ForgetLightsRange() {
  frame::FrameModule& f = addon().frame;
  auto lock = base::lock_counted(f.lighting.lock);
  f.lighting.lights_range = host::buffer_range{};
}

host::buffer_range CopyLightsRange() {
  frame::FrameModule& f = addon().frame;
  auto lock = base::lock_counted(f.lighting.lock);
  return f.lighting.lights_range;
}

ExecutedStates ExecutedStatesOf(uint64_t shadow_map, uint32_t shadow_fallback, uint64_t main_depth,
                                uint32_t depth_fallback) {
  frame::FrameModule& f = addon().frame;
  ExecutedStates out{shadow_fallback, depth_fallback};
  auto lock = base::lock_counted(f.bookkeeping.executed_lock);
  const auto& executed = f.bookkeeping.executed_states;
  if (auto it = executed.find(shadow_map); it != executed.end()) out.shadow_map = it->second;
  if (auto it = executed.find(main_depth); it != executed.end()) out.main_depth = it->second;
  return out;
}

std::string DataFolder() {
  const std::string folder = os::folder_of(os::module_file_name(base::base_state().addon_module));
  if (folder.empty()) return {};
  return folder + "Sunweft" + os::path_separator();
}

}  // namespace diagnostics
