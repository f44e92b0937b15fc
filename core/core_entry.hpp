// The library's entry: what the system's process attach and detach run (declared for the system's
// glue in platform/entry.hpp), and the texts the library exports.
//
// - Process attach: finds the host, registers the add-on, takes the UI table, sets up what the
//   modules need before their first event, then registers the event table's rows and the
//   overlay. False makes the system refuse the library.
// - Process detach: waits for capture files being written, unregisters the rows that hold the
//   descriptor tracking's parts, then the add-on.
#pragma once

#include "base/base_version.hpp"
#include "platform/entry.hpp"
#include "platform/host_api.hpp"

namespace core {

inline constexpr const char* addon_name = "Sunweft";
inline constexpr const char* addon_description =
    "Volumetric sunlight for The Witcher 3 next-gen (DirectX 12): shafts of light and shadow in the game's own "
    "fog. Settings in the Sunweft tab.";

}  // namespace core
