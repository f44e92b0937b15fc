// The device-removal module's registration.
#pragma once

#include "platform/host_api.hpp"

namespace diagnostics {

void register_device_removal_module(host::module_handle addon_module);

}  // namespace diagnostics
