// How the Windows host modules reach the simulated host. The test executable links the simulated
// host and hands out its export functions as one table (its export SunweftSimHostTable); each
// small host module (sim_host_<variant>.dll) exports the host's names for its variant and
// forwards them through that table, so the add-on finds whichever module is loaded by
// enumerating the process's modules, as on Linux.
#pragma once

#include "platform/host_api.hpp"

namespace sim_windows {

struct HostTable {
  host::RegisterAddonFn register_addon;           // ReShadeRegisterAddon
  host::UnregisterAddonFn unregister_addon;       // ReShadeUnregisterAddon
  host::GetImGuiFunctionTableFn get_imgui_table;  // ReShadeGetImGuiFunctionTable
  host::RegisterEventFn register_event;           // ReShadeRegisterEvent
  host::UnregisterEventFn unregister_event;       // ReShadeUnregisterEvent
  host::RegisterOverlayFn register_overlay;       // ReShadeRegisterOverlay
  host::LogMessageFn log_message;                 // ReShadeLogMessage
  host::GetConfigValueFn get_config_value;        // ReShadeGetConfigValue
  host::SetConfigValueFn set_config_value;        // ReShadeSetConfigValue
};

using HostTableFn = const HostTable* (*)();

}  // namespace sim_windows
