#include "core/core_overlay.hpp"

#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "settings/settings_tab.hpp"

namespace core {

void on_overlay(host::effect_runtime*) {
  CoreState& c = addon().core;
  const ui::imgui_table* ui = c.imgui;
  if (ui == nullptr) return;
  ui->TextDisabled("Sunweft %s", addon_version);
  c.version_text.store(addon_version, std::memory_order_relaxed);
  settings::DrawSettingsTab();
  if (!ui->CollapsingHeader("Developer tools", 0)) return;
  // The developer section comes here once it exists.
  ui->Separator();
  if (ui->Button("Capture one frame (in 5 s)", ui::vec2{})) capture::arm_capture(5);
  const core::FixedText<256> status = capture::capture_status();
  ui->TextUnformatted(status.c_str(), nullptr);
  ui->Separator();
  ui->Text("API: %s", c.device_api.load(std::memory_order_relaxed) == 0xc000 ? "DirectX 12" : "not D3D12 (!)");
  ui->Text("Back buffer: %u x %u", c.back_buffer_width.load(std::memory_order_relaxed),
           c.back_buffer_height.load(std::memory_order_relaxed));
  ui->Text("Frames: %llu", static_cast<unsigned long long>(c.frames.load(std::memory_order_relaxed)));
  ui->Text("Draw calls last frame: %u", c.draws_last_frame.load(std::memory_order_relaxed));
  ui->Text("Compute dispatches last frame: %u", c.dispatches_last_frame.load(std::memory_order_relaxed));
}

}  // namespace core
