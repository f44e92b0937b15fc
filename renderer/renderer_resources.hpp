// The renderer's own GPU objects: the three light-texture pairs, the constant ring, the small
// buffers of the passes, the timestamp heap and the read-back rings.
//
// Contract:
// - Every function here expects the caller to hold the renderer lock (suffix _renderer_locked), except
//   light_size, which touches no state.
// - Objects are made when first needed and live until ReleaseRenderer; only the light textures are
//   remade (when the image size or the light size changes), and the replaced ones are retired, never
//   destroyed at once: a command list in flight may still use them.
// - A buffer whose view cannot be made is destroyed again at once (no command list has seen it),
//   so a buffer never exists without its view.
// - Nothing here records into a command list.
//
// Pitfalls:
// - A failed EnsureLightTextures_renderer_locked keeps what it made: the remembered sizes stay 0, so the
//   next call retires it all and starts again.
// - A ring's `copies` counts copies recorded, not copies the GPU has run: the read-back rule (four
//   later copies) is what makes a slot safe to read.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_recording.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {

inline constexpr uint32_t constant_slot_count = 16;         // slots of the constant ring
inline constexpr uint32_t constant_slot_size = 2048;        // bytes a slot (the constants use 704)
inline constexpr uint32_t lights_buffer_size = 6656;        // bytes of the lights buffer
inline constexpr uint32_t globals_copy_size = 5632;         // bytes of the game's global constants copied (352 rows)
inline constexpr uint32_t haze_sums_size = 16;              // four 32-bit counts
inline constexpr uint32_t timestamp_count = 16;             // queries of the timestamp heap
inline constexpr uint32_t timestamp_slot_size = 16;         // two 64-bit ticks
inline constexpr uint32_t readback_ring_slots = 8;          // slots of the globals, haze-sum and timestamp rings
inline constexpr uint64_t readback_lag = 4;                 // later copies before a slot is read
inline constexpr uint32_t lights_dump_ring_slots = 6;       // slots of the lights dump read-back ring
inline constexpr uint32_t lights_dump_size = 56320;         // bytes a lights dump slot: ten blocks of 5632
inline constexpr uint32_t stand_by_constants_size = 56320;  // the program's largest constants (b1, 3520 rows)
inline constexpr uint32_t stand_by_buffer_size = 16;        // the stand-by raw buffer

// The formats of the three light-texture pairs.
inline constexpr uint32_t scatter_format = host::fmt::r16g16b16a16_float;  // at the light size
inline constexpr uint32_t accumulation_format = host::fmt::r16g16_float;   // at the image's size
inline constexpr uint32_t glow_format = host::fmt::r11g11b10_float;        // at the image's size

// The light size for an image size: the ceiling of size / divisor.
inline uint32_t light_size(uint32_t image_size, uint32_t divisor) { return (image_size + divisor - 1) / divisor; }

// The scatter texture's size for a render, from the game's image, its depth (the render
// resolution: smaller than the image under an upscaler) and `Settings.LightResolution` (4 a
// quarter; 0 auto: half for an image of up to 2560x1440 pixels, a quarter for a larger one; any
// other value half): the image's size over the divisor. The GPU cost model
// (bench/bench_gpu_cost.cpp) prices the scatter pass at the size this gives.
inline constexpr uint64_t auto_half_most_pixels = uint64_t{2560} * 1440;  // the largest image auto lights at half
struct LightExtent {
  uint32_t width = 0, height = 0;  // light texels
};
inline uint32_t light_divisor_for(uint32_t image_width, uint32_t image_height, int32_t light_resolution) {
  if (light_resolution == 4) return 4;
  if (light_resolution == 0) return uint64_t{image_width} * image_height > auto_half_most_pixels ? 4 : 2;
  return 2;
}
inline LightExtent light_extent_for(uint32_t image_width, uint32_t image_height, uint32_t depth_width,
                                    uint32_t depth_height, int32_t light_resolution) {
  (void)depth_width;  // the light follows the image, whatever the render resolution
  (void)depth_height;
  const uint32_t divisor = light_divisor_for(image_width, image_height, light_resolution);
  return {light_size(image_width, divisor), light_size(image_height, divisor)};
}

// Makes the constant ring if missing, then makes or remakes the three light-texture pairs: the
// scatter pair at `light`, the accumulation and glow pairs at the image's size. False on the
// first creation that fails.
bool EnsureLightTextures_renderer_locked(host::device* device, uint32_t image_width, uint32_t image_height,
                                         LightExtent light);

// Makes the haze sums buffer with its view, the zero buffer and the haze sums read-back ring, each
// if missing. True when all three exist.
bool EnsureHazeSumBuffers_renderer_locked(host::device* device);

// Makes the lights buffer with its view if missing; a new buffer sets `lights_buffer_new` (set
// before the attempt, so a failed one is still new at the next try). True when it exists.
bool ensure_lights_buffer_renderer_locked(host::device* device);

// Makes the globals buffer with its view and the globals read-back ring if missing. True when both
// exist.
bool ensure_globals_copy_renderer_locked(host::device* device);

// Makes the ten lights dump buffers with their views and the lights dump read-back ring, each if
// missing. True when all exist.
bool ensure_lights_dump_renderer_locked(host::device* device);

// Makes the timestamp heap and the timestamp read-back ring if missing. True when both exist.
bool ensure_timestamps_renderer_locked(host::device* device);

// Makes the stand-by resources and their views (StandBys), each if missing; the constant buffer
// is made with zeros. True when all exist. A part that cannot be made is destroyed again at
// once (no command list has seen it), so the next call tries again.
bool ensure_stand_bys_renderer_locked(host::device* device);

// Every parameter of the light pipeline layout bound to its stand-by (ensure_stand_bys_renderer_locked
// first): a pass replaces what it uses.
PassBindings stand_by_bindings_renderer_locked();

// Destroys the stand-by resources with their views and clears them (the release).
void destroy_stand_bys_renderer_locked(host::device* device);

// Hands both members of a pair over to the retired textures (tag `build_count`), one entry for
// each member that has any of its three handles, and clears the pair.
void RetireTexturePair_renderer_locked(TexturePair& pair);

// Makes a read-back ring of `slots` slots of `slot_size` bytes, with its counters at 0.
bool create_ring_renderer_locked(host::device* device, ReadbackRing& ring, uint32_t slots, uint32_t slot_size);
// The slot the next copy into the ring goes to.
inline uint32_t next_ring_slot(const ReadbackRing& ring) {
  return ring.slot_count == 0 ? 0 : static_cast<uint32_t>(ring.copies % ring.slot_count);
}
// Counts a copy recorded into the ring's next slot.
void count_ring_copy_renderer_locked(ReadbackRing& ring);

// Destroys a raw buffer (view first) and a ring, and clears them with their counters.
void destroy_raw_buffer_renderer_locked(host::device* device, RawBuffer& buffer);
void destroy_ring_renderer_locked(host::device* device, ReadbackRing& ring);

}  // namespace renderer
