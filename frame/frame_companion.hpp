// The companion module "Sunweft.asi": an optional module of this project's own that lives in the
// game's script world and tells whether the player is indoors. The game's plug-in loader loads it;
// the add-on only finds it among the loaded modules by name and calls its two exports.
//
// Contract:
// - The entry points and the time of the last search are kept in IndoorState (frame_indoor.hpp).
// - ask_companion_verdict is called by the indoor estimate at each injection that passes its data
//   checks, with no lock held: the module's code is not ours, so no lock of ours is held while it
//   runs. Until its SNW_GetInterior is found, the module is looked for at most every 5 seconds;
//   once found, both entry points stay for the process (the add-on never loads or frees it).
// - CompanionState is for the Details section (the overlay thread): false while the module or
//   its SNW_GetState has not been found.
//
// Pitfalls:
// - The module answers with an age that counts only while it is below 2000: an older answer is
//   no answer.
// - Two injections at once may both come here: only one of them looks for the module at a time,
//   the other answers from what is known.
#pragma once

#include <cstdint>

namespace frame {

inline constexpr char companion_module_name[] = "Sunweft.asi";  // found among the loaded modules by this name
inline constexpr uint64_t companion_lookup_ms = 5000;           // the module is looked for at most this often
inline constexpr uint64_t companion_age_most = 2000;            // an answer this old or older counts as none

// What the companion says now: 1 indoors, 0 or above outdoors, below 0 no answer (-1: no module,
// or an answer 2000 or more old).
int32_t ask_companion_verdict();

// The companion's state for the Details section's wording; false when it cannot be asked.
bool ask_companion_state(int* state);

}  // namespace frame
