#include "renderer/renderer_readback.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "renderer/renderer_resources.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {

bool ReadNewestSlot_renderer_locked(host::device* device, ReadbackRing& ring, void* out, size_t out_size) {
  if (ring.buffer.handle == 0 || out == nullptr || out_size < ring.slot_size) return false;
  uint32_t chosen = ring.slot_count;
  for (uint32_t slot = 0; slot < ring.slot_count; ++slot) {
    const uint64_t tag = ring.tags[slot];
    if (tag > ring.last_read && ring.copies - tag >= readback_lag &&
        (chosen == ring.slot_count || tag > ring.tags[chosen]))
      chosen = slot;
  }
  if (chosen == ring.slot_count) return false;
  void* data = nullptr;
  if (!device->map_buffer_region(ring.buffer, uint64_t{chosen} * ring.slot_size, ring.slot_size,
                                 host::map_access::read_only, &data) ||
      data == nullptr)
    return false;  // tried again at the next read
  std::memcpy(out, data, ring.slot_size);
  device->unmap_buffer_region(ring.buffer);
  ring.last_read = ring.tags[chosen];
  return true;
}

void read_haze_sums_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  uint32_t counts[4];  // sunlit, all, open, open points
  if (!ReadNewestSlot_renderer_locked(device, r.haze_sums_ring, counts, sizeof(counts))) return;
  // A part is never more than its whole: sums that say otherwise came back damaged and count as
  // the whole (a share above 1 would push the indoor estimate past its range).
  r.sunlit_share =
      counts[1] == 0 ? -1.0f : static_cast<float>(std::min(counts[0], counts[1])) / static_cast<float>(counts[1]);
  r.open_share =
      counts[3] == 0 ? -1.0f : static_cast<float>(std::min(counts[2], counts[3])) / static_cast<float>(counts[3]);
}

void read_gpu_time_renderer_locked(host::device* device) {
  Renderer& r = renderer_state();
  if (r.timestamp_frequency == 0) return;
  uint64_t ticks[2];  // start, end
  if (!ReadNewestSlot_renderer_locked(device, r.timestamp_ring, ticks, sizeof(ticks)) || ticks[1] <= ticks[0]) return;
  const double ms = static_cast<double>(ticks[1] - ticks[0]) * 1000.0 / static_cast<double>(r.timestamp_frequency);
  if (ms > 1000.0) return;  // a stall, not the light's cost
  r.gpu_milliseconds = r.gpu_milliseconds < 0 ? ms : r.gpu_milliseconds * 0.95 + ms * 0.05;
}

bool ReadBackGlobals(host::device* device, void* destination) {
  if (device == nullptr) return false;
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  return ReadNewestSlot_renderer_locked(device, r.globals_ring, destination, globals_copy_size);
}

LightReadings read_light_readings() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  return {r.sunlit_share, r.open_share, r.gpu_milliseconds};
}

}  // namespace renderer
