// The settings tab drawn by the overlay callback.
#pragma once

namespace settings {

void DrawSettingsTab();

}  // namespace settings
