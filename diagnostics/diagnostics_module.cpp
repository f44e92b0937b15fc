#include "diagnostics/diagnostics_module.hpp"

#include "diagnostics/diagnostics_dred.hpp"

namespace diagnostics {

void register_device_removal_module(host::module_handle addon_module) { RegisterDred(addon_module); }

}  // namespace diagnostics
