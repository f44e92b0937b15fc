#include "frame/frame_registration.hpp"

#include "settings/settings_model.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace frame {

void register_light_module() {
  settings::LoadSettings();
  tracking::register_bound_tables();
}

}  // namespace frame
