// Attach and detach, and the order in which every module registers with the host.
#include "base/base_host.hpp"
#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "core/core_handlers.hpp"
#include "core/core_hot_events.hpp"
#include "core/core_overlay.hpp"
#include "diagnostics/diagnostics_module.hpp"
#include "diagnostics/ui/diagnostics_ui_report.hpp"
#include "frame/frame_registration.hpp"
#include "platform/os.hpp"
#include "tracking/tracking_descriptors.hpp"

namespace core {
namespace {

void register_core_handlers() {
  using host::event;
  base::register_event<event::init_device, on_init_device, base::Category::other>();
  base::register_event<event::init_swapchain, on_init_swapchain, base::Category::other>();
  base::register_event<event::draw, on_draw, base::Category::other>();
  register_hot_events();  // draw_indexed, bind_descriptor_tables, push_descriptors: every module's part
  base::register_event<event::dispatch, on_dispatch, base::Category::other>();
  base::register_event<event::present, on_present, base::Category::other>();
}

}  // namespace

bool on_process_attach(host::module_handle addon_module) {
  Addon& a = addon_reset();
  a.base.addon_module = addon_module;
  a.details.build_report = diagnostics::BuildBugReport;

  host::module_handle host = base::host_module();
  if (host == nullptr) return false;

  auto register_addon = reinterpret_cast<host::RegisterAddonFn>(os::module_export(host, "ReShadeRegisterAddon"));
  if (register_addon == nullptr || !register_addon(addon_module, host::addon_api_version)) return false;

  auto get_table =
      reinterpret_cast<host::GetImGuiFunctionTableFn>(os::module_export(host, "ReShadeGetImGuiFunctionTable"));
  if (get_table == nullptr) return false;
  a.base.imgui = static_cast<const ui::imgui_table*>(get_table(host::imgui_table_version));
  if (a.base.imgui == nullptr) return false;

  register_core_handlers();
  base::register_overlay("Sunweft", on_overlay);
  base::register_overlay(nullptr, on_overlay);

  capture::register_capture_module(addon_module);
  frame::register_light_module();
  diagnostics::register_device_removal_module(addon_module);

  base::log_info("Sunweft: loaded");
  return true;
}

void on_process_detach() {
  if (g_addon == nullptr) return;
  capture::finish_capture_writes();  // a capture file being written still needs the add-on
  tracking::unregister_descriptor_tracking();
  host::module_handle host = addon().base.host_module.load(std::memory_order_acquire);
  if (host == nullptr) return;
  if (auto unregister = reinterpret_cast<host::UnregisterAddonFn>(os::module_export(host, "ReShadeUnregisterAddon")))
    unregister(addon().base.addon_module);
}

}  // namespace core
