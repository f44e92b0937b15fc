#include "frame/frame_registration.hpp"

#include "core/core_host.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_toggle.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace frame {

void register_light_module() {
  settings::LoadSettings();
  tracking::register_bound_tables();
  core::register_event<host::event::reshade_present, settings::on_reshade_present, core::Category::light>();
}

}  // namespace frame
