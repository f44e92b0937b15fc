#include "settings/settings_model.hpp"

#include "core/core_addon.hpp"

namespace settings {

Settings& settings() { return addon().settings; }

void LoadSettings() {}
void SaveSettings() {}
int RecogniseQualityPreset() { return 2; }

}  // namespace settings
