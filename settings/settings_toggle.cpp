#include "settings/settings_toggle.hpp"

#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"

namespace settings {

void on_reshade_present(host::effect_runtime* runtime) {
  if (runtime == nullptr) return;
  Settings& s = settings();
  const int32_t key = s.ToggleKey;
  if (key <= 0 || static_cast<size_t>(key) >= ToggleKeys.size()) return;  // None, or no such row
  if (!runtime->is_key_pressed(ToggleKeys[static_cast<size_t>(key)].code)) return;
  s.Enabled = !s.Enabled;
  save_settings();
}

}  // namespace settings
