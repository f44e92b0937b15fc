// The developer's lights dump: the game's whole lighting constants (ten blocks of 5632 bytes, its
// list of lights with their shadow rows) copied on the GPU by the copy pass, ten dispatches into
// ten dump buffers, then into a read-back ring of six slots read a few dumps later.
//
// Contract:
// - RecordLightsDump runs on a thread that records the game's command list, with no lock of the
//   frame analysis held; it takes the renderer lock for the whole call. It binds the copy-globals
//   pipeline and pushes b1 and u2 of the light pipeline layout: the caller puts the game's
//   pipeline and bindings back, as it does after the light.
// - False means nothing was recorded: the range has no buffer, the program is not built, or the
//   dump's buffers or ring cannot be made (what was made stays for the next dump).
// - A lighting constants buffer shorter than the ten blocks (from the range's offset) dispatches
//   only the blocks it holds; all ten dump buffers are still copied into the ring's slot.
// - ReadBackLightsDump follows the read-back rule of the other rings (a slot four copies old, the
//   newest not read yet); it takes the renderer lock.
#pragma once

#include "platform/host_api.hpp"

namespace renderer {

// Records the copy of the lighting constants in `lighting` (the game's b13 range) into `list`.
bool RecordLightsDump(host::command_list* list, host::buffer_range lighting);

// The newest finished dump (56,320 bytes into `destination`); false when none is ready.
bool ReadBackLightsDump(host::device* device, void* destination);

}  // namespace renderer
