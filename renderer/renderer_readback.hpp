// What comes back from the GPU: the haze sums (the indoor estimate's shares), the light's GPU time
// and the copy of the game's global constants, through read-back rings, four renders late, never
// waiting for the GPU.
//
// Contract:
// - A ring slot is read only when its tag is newer than the last one read and at least four later
//   copies have been recorded into the ring (so the GPU has finished with it); of those, the newest.
//   When none qualifies nothing is read and the kept values stay.
// - Functions with the suffix _renderer_locked expect the caller to hold the renderer lock; the others take
//   it themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {

// Copies the newest qualifying slot of `ring` into `out` (at least `ring.slot_size` bytes, told by
// `out_size`) and marks it read. False when no slot qualifies or it cannot be mapped.
bool ReadNewestSlot_renderer_locked(host::device* device, ReadbackRing& ring, void* out, size_t out_size);

// The shares from the newest haze sums: sunlit / all and open / open points (-1 for a zero count).
void read_haze_sums_renderer_locked(host::device* device);

// The GPU time from the newest pair of timestamps, smoothed by 0.05 a render; a time above 1000 ms
// is a glitch and dropped. Nothing while the queue's timestamp frequency is unknown.
void read_gpu_time_renderer_locked(host::device* device);

// The newest copy of the game's global constants (5632 bytes into `destination`); false when none
// is ready.
bool ReadBackGlobals(host::device* device, void* destination);

// The read-back values for the indoor estimate and the details section (-1: not known yet).
struct LightReadings {
  float sunlit_share = -1;       // sunlit haze over all haze
  float open_share = -1;         // open sky over the points tested
  double gpu_milliseconds = -1;  // the light's GPU time a render, smoothed
};
LightReadings read_light_readings();

}  // namespace renderer
