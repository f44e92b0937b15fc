// The in-game toggle key: flips Enabled while playing.
//
// Contract:
// - Registered for reshade_present with the light module's handlers (timed as light).
// - Relies on the effect runtime's is_key_pressed, which is true only in the frame the key went
//   down: one press flips once, a held key does not flip again.
// - Saves the whole record on a flip (host calls; no allocation of ours).
#pragma once

#include "platform/host_api.hpp"

namespace settings {

void on_reshade_present(host::effect_runtime* runtime);

}  // namespace settings
