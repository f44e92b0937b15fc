#include "core/core_overlay.hpp"

#include <exception>

#include "base/base_boundary.hpp"
#include "base/base_text.hpp"
#include "base/base_version.hpp"
#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "diagnostics/ui/diagnostics_ui_developer.hpp"
#include "frame/frame_facts.hpp"
#include "settings/ui/settings_ui_tab.hpp"

namespace core {
namespace {

constexpr uint32_t d3d12_api = 0xc000;  // the host's number for Direct3D 12
constexpr int capture_delay_seconds = 5;

// The frame capture's controls: the one place that calls the capture module.
void draw_capture_controls(const ui::imgui_table& ui) {
  if (ui.Button("Capture one frame (in 5 s)", ui::vec2{})) capture::arm_capture(capture_delay_seconds);
  ui.TextWrapped("%s", capture::bundle_size_text().c_str());
  const base::FixedText<256> status = capture::capture_status();  // a copy: always one whole text
  ui.TextUnformatted(status.c_str(), nullptr);
  const base::FixedText<256> bundle = capture::bundle_status();
  if (!bundle.empty()) ui.TextUnformatted(bundle.c_str(), nullptr);
}

void draw_counters(const ui::imgui_table& ui, const CoreState& c) {
  ui.Text("API: %s", c.device_api.load(std::memory_order_relaxed) == d3d12_api ? "DirectX 12" : "not D3D12 (!)");
  ui.Text("Back buffer: %u x %u", c.back_buffer_width.load(std::memory_order_relaxed),
          c.back_buffer_height.load(std::memory_order_relaxed));
  ui.Text("Frames: %llu", static_cast<unsigned long long>(frame::current_frame_number()));
  ui.Text("Draw calls last frame: %u", c.draws_last_frame.load(std::memory_order_relaxed));
  ui.Text("Compute dispatches last frame: %u", c.dispatches_last_frame.load(std::memory_order_relaxed));
}

void draw_overlay(host::effect_runtime* runtime) {
  CoreState& c = addon().core;
  const ui::imgui_table* ui = addon().base.imgui;
  if (ui == nullptr) return;
  ui->TextDisabled("Sunweft %s", base::addon_version);
  addon().base.version_text.store(base::addon_version, std::memory_order_relaxed);
  settings::draw_settings_tab(runtime);
  if (!ui->CollapsingHeader("Developer tools", 0)) return;
  diagnostics::draw_developer_section(runtime);
  ui->Separator();
  draw_capture_controls(*ui);
  ui->Separator();
  draw_counters(*ui, c);
}

}  // namespace

// The overlay's error boundary: nothing thrown while drawing reaches the host; what is caught is
// counted under "other".
void on_overlay(host::effect_runtime* runtime) noexcept {
  try {
    draw_overlay(runtime);
  } catch (const std::exception& e) {
    base::handler_threw(base::Category::other, "core::on_overlay", e.what());
  } catch (...) {
    base::handler_threw(base::Category::other, "core::on_overlay", nullptr);
  }
}

}  // namespace core
