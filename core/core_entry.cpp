// Attach and detach: what the system's process attach and detach run.
#include "core/core_entry.hpp"

#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "core/core_events.hpp"
#include "core/core_overlay.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "diagnostics/ui/diagnostics_ui_report.hpp"
#include "platform/os.hpp"
#include "renderer/renderer_build.hpp"
#include "settings/settings_model.hpp"

namespace core {

bool on_process_attach(host::module_handle addon_module) {
  Addon& a = addon_reset();
  a.base.addon_module = addon_module;
  a.details.build_report = diagnostics::build_bug_report;

  host::module_handle host = base::host_module();
  if (host == nullptr) return false;

  auto register_addon = reinterpret_cast<host::RegisterAddonFn>(os::module_export(host, "ReShadeRegisterAddon"));
  if (register_addon == nullptr || !register_addon(addon_module, host::addon_api_version)) return false;

  auto get_table =
      reinterpret_cast<host::GetImGuiFunctionTableFn>(os::module_export(host, "ReShadeGetImGuiFunctionTable"));
  if (get_table == nullptr) return false;
  a.base.imgui = static_cast<const ui::imgui_table*>(get_table(host::imgui_table_version));
  if (a.base.imgui == nullptr) return false;

  // What the modules need before their first event, in the order they load: the capture's file,
  // the shader program's source path and the settings (the light), the device-removal report.
  capture::form_capture_file_path();
  renderer::form_shader_source_path();
  settings::LoadSettings();
  diagnostics::form_dred_report_path();

  register_events();
  base::register_overlay("Sunweft", on_overlay);
  base::register_overlay(nullptr, on_overlay);

  base::log_info("Sunweft: loaded");
  return true;
}

void on_process_detach() {
  if (g_addon == nullptr) return;
  capture::finish_capture_writes();  // a capture file being written still needs the add-on
  renderer::finish_shader_build();     // so does a shader build under way
  unregister_descriptor_rows();
  host::module_handle host = addon().base.host_module.load(std::memory_order_acquire);
  if (host == nullptr) return;
  if (auto unregister = reinterpret_cast<host::UnregisterAddonFn>(os::module_export(host, "ReShadeUnregisterAddon")))
    unregister(addon().base.addon_module);
}

}  // namespace core
