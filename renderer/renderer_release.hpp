// The release of everything the renderer holds on the device, when the effect runtime that the
// add-on serves is destroyed.
//
// Contract:
// - Takes the renderer lock and waits (on `build_ended`) for a shader build under way to install
//   what it made, then works under that lock (and, inside it, the views lock). Destroys at once,
//   not by retirement: no command list the renderer recorded into is in flight any more.
// - Pitfall: the wait lasts as long as the build's compile (seconds); the build's worker needs
//   only the renderer lock to end, so the wait cannot deadlock.
// - Leaves the renderer as at start, except the status text (kept) and the queue's timestamp
//   frequency (kept): the next present builds the program again and the next render makes every
//   resource again.
#pragma once

#include "platform/host_api.hpp"

namespace renderer {

void ReleaseRenderer(host::device* device);

}  // namespace renderer
