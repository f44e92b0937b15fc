#include "diagnostics/diagnostics_module.hpp"

namespace diagnostics {

// The removal watch and its four handlers register here once they exist.
void register_device_removal_module(host::module_handle) {}

}  // namespace diagnostics
