// The in-game toggle key: flips Enabled while playing.
//
// Contract:
// - The reshade_present row's part, timed as light with the light module's handlers.
// - Relies on the effect runtime's is_key_pressed, which is true only in the frame the key went
//   down: one press flips once, a held key does not flip again.
// - Saves the whole record on a flip (host calls; no allocation of ours).
#pragma once

#include "platform/host_api.hpp"

namespace settings {

void on_reshade_present(host::effect_runtime* runtime);

}  // namespace settings
