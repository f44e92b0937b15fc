// The light module's registration: the shader source path, the settings, the bound tables, then
// the light module's 22 handlers in their fixed order.
#pragma once

namespace frame {

void register_light_module();

}  // namespace frame
