#include "settings/settings_tab.hpp"

namespace settings {

// The tab's controls come here once they exist.
void DrawSettingsTab() {}

}  // namespace settings
