// The developer's lights dump, the renderer's part: the copy pass run ten times over the game's
// whole lighting constants (3520 rows) into ten buffers of the renderer's own, copied into a ring
// of read-back slots, and read back four dumps later without waiting for the GPU.
//
// Contract:
// - RecordLightsDump runs on a thread that records the game's command list, after the light was
//   recorded into it; it takes the renderer lock for the whole call. It binds the copy pass's
//   pipeline and pushes its parameters (all seven before the first block, the stand-bys where
//   the pass reads nothing; the two it changes for each block after): whoever records the
//   game's commands after it puts the game's state back.
// - The ten buffers and the ring are made at the first dump and live until ReleaseRenderer. A
//   failed creation records nothing; the next dump tries again.
// - ReadBackLightsDump follows the read-back rule of every ring (renderer_readback.hpp): the
//   newest slot with four later copies, never one read before.
// - forget_lights_dump_copies makes every copy recorded so far unreadable, so the next read-back is
//   of a copy recorded after the call.
//
// Pitfalls:
// - A ring slot is filled by all ten buffers, also by those whose block did not fit into the
//   game's buffer this time: those rows hold what the buffer held before.
// - The read-back rule counts copies recorded, not run: a slot becomes readable only through the
//   later dumps, so a dump must go on being recorded until one comes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_resources.hpp"

namespace renderer {

inline constexpr uint32_t lights_dump_block_size = globals_copy_size;  // bytes one run of the copy pass copies
inline constexpr uint32_t lights_dump_rows = lights_dump_size / 16;    // 3520 rows of the game's constants

// Records the copy of the lighting constants at `lighting` into the dump buffers and the ring's
// next slot. False (nothing recorded) when the range has no buffer, the copy pass or the light
// pipeline layout is missing, or the dump's buffers cannot be made.
bool RecordLightsDump(host::command_list* list, host::buffer_range lighting);

// Fills `destination` (at least 56,320 bytes, told by `size`) from the newest finished copy;
// false when none is ready.
bool ReadBackLightsDump(host::device* device, void* destination, size_t size);

// Every dump recorded until now is never read back.
void forget_lights_dump_copies();

}  // namespace renderer
