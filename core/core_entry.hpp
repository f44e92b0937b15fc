// The library's entry: what the system's process attach and detach run.
#pragma once

#include "core/core_version.hpp"
#include "platform/host_api.hpp"

namespace core {

// Process attach: finds the host, registers the add-on and every module in order. False makes the
// system refuse the library.
bool on_process_attach(host::module_handle addon_module);
// Process detach: unregisters the descriptor tracking's handlers, then the add-on.
void on_process_detach();

inline constexpr const char* addon_name = "Sunweft";
inline constexpr const char* addon_description =
    "Volumetric sunlight for The Witcher 3 next-gen (DirectX 12): shafts of light and shadow in the game's own "
    "fog. Settings in the Sunweft tab.";

}  // namespace core
