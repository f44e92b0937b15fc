// The add-on's one overlay callback, registered for the overlay page "Sunweft" and for the
// add-on's settings entry: the version line, the settings tab (ending with the Details section),
// and the collapsible "Developer tools" with the developer section, the frame capture's button and
// status, and the core's counters.
//
// Contract:
// - Runs on the host's overlay thread with the overlay's effect runtime; draws nothing when the
//   host gave no UI table.
// - Keeps no state of its own; the counters are read without a lock (a frame old is fine).
// - With "Developer tools" closed nothing of it is drawn, and a capture already armed goes on.
#pragma once

#include "platform/host_api.hpp"

namespace core {

void on_overlay(host::effect_runtime* runtime) noexcept;

}  // namespace core
