#include "frame/frame_bookkeeping.hpp"

#include <cstring>

#include "base/base_timing.hpp"
#include "frame/frame_companion.hpp"
#include "frame/frame_indoor.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_view.hpp"
#include "platform/os.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_constants.hpp"
#include "renderer/renderer_passes.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_views.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

static_assert(sizeof(ListInjection::light_constants) == sizeof(renderer::Constants));

uint32_t take(std::atomic<uint32_t>& counter) { return counter.exchange(0, std::memory_order_relaxed); }

// Empties every counter into the two texts.
void write_statistics_texts() {
  FrameModule& f = frame_state();
  FrameCounters& c = f.counters;
  const uint32_t camera = take(c.camera_changes), cuts = take(c.cuts), sun = take(c.sun_changes),
                 fog_sun = take(c.fog_sun_changes), c0 = take(c.cascade_changes[0]), c1 = take(c.cascade_changes[1]),
                 c2 = take(c.cascade_changes[2]), c3 = take(c.cascade_changes[3]);
  // The presents of the second: the frame counter's growth since the last texts.
  BookkeepingState& b = f.bookkeeping;
  const uint64_t frames = f.frame_number.load();
  const auto presents = static_cast<uint32_t>(frames - b.frames_at_texts);
  b.frames_at_texts = frames;
  const uint32_t lights = take(c.lights_rendered), second = take(c.second_post_draws),
                 waited = take(c.waited_for_depth), older = take(c.older_depth), no_data = take(c.no_data),
                 images = take(c.image_changes), reads = take(c.camera_reads), more = take(c.more_of_the_frame);
  std::lock_guard<std::mutex> lock(b.texts_lock);
  b.matrix_changes_text.format("Matrix changes: camera %u (cuts %u), sun %u (fog's sun %u), cascades %u %u %u %u",
                               camera, cuts, sun, fog_sun, c0, c1, c2, c3);
  b.last_second_text.format(
      "Last second: %u presents, light rendered %u times, second post-processing draws %u, waited for the depth %u, "
      "older depth %u, no data %u; image changes %u; G-buffer passes: camera read %u, more of the frame %u",
      presents, lights, second, waited, older, no_data, images, reads, more);
  ++b.texts_written;
}

void clear_if(std::atomic<uint64_t>& handle, uint64_t resource) {
  uint64_t expected = resource;
  handle.compare_exchange_strong(expected, 0);
}

}  // namespace

void on_execute_command_list(host::command_queue* queue, host::command_list* list) {
  FrameModule& f = frame_state();
  ListViewReads reads;
  renderer::Constants constants;
  bool light_taken = false;
  uint64_t slot = 0;
  {
    LockedList found = find_list(list);
    if (!found) return;
    CommandListState& s = *found;
    if (!s.recognition.watched_barriers.empty()) {
      auto guard = base::lock_counted(f.bookkeeping.executed_lock);
      for (const WatchedBarrier& b : s.recognition.watched_barriers)
        f.bookkeeping.executed_states[b.resource] = b.state;
    }
    s.recognition.watched_barriers.clear();
    take_view_reads_list_locked(s, reads);
    if (s.injection.light_constants_pending) {
      light_taken = true;
      slot = s.injection.light_constants_slot;
      std::memcpy(&constants, s.injection.light_constants, sizeof(constants));
      s.injection.light_constants_pending = false;
    }
  }

  hand_over_view_reads(reads);

  if (light_taken) {
    // The GPU is to use the view and cascades current at submission, not those of recording.
    FrameData data;
    {
      std::lock_guard<std::mutex> lock(f.frame_data_lock);
      data = f.frame_data;
    }
    if (BuildViewConstants(constants, data) && queue != nullptr)
      renderer::RewriteConstants(queue->get_device(), slot, constants);
  }

  finish_handover(reads);
}

void on_present(host::command_queue* queue, host::swapchain*, const host::rect*, const host::rect*, uint32_t,
                const host::rect*) {
  FrameModule& f = frame_state();
  f.frame_number.fetch_add(1);  // the add-on's one frame counter: first thing the light does at a present

  // The first present starts the first second, so the first texts cover a whole one.
  BookkeepingState& b = f.bookkeeping;
  const uint64_t now = os::tick_count_ms();
  if (!b.statistics_started) {
    b.statistics_started = true;
    b.last_statistics_time = now;
  } else if (now - b.last_statistics_time >= 1000) {
    write_statistics_texts();
    b.last_statistics_time = now;
  }

  host::device* device = queue == nullptr ? nullptr : queue->get_device();
  if (device != nullptr) {
    std::lock_guard<std::mutex> lock(f.depth_copy.lock);
    sweep_retired_copies_depth_copy_locked(device);
  }

  if (settings::settings().Enabled && device != nullptr)
    renderer::BuildShaders(device, queue->get_timestamp_frequency());
}

void on_destroy_resource(host::device*, host::resource resource) {
  if (resource.handle == 0) return;
  FrameModule& f = frame_state();
  const uint64_t r = resource.handle;
  clear_if(f.shadow_map, r);
  clear_if(f.main_depth, r);
  clear_if(f.point_light_atlas, r);
  clear_if(f.point_light_cubes, r);
  clear_if(f.terrain_shadows, r);
  {
    auto guard = base::lock_counted(f.post.lock);
    if (f.post.post_image == r) {
      f.post.post_image = 0;
      f.post.post_image_streak = 0;
      f.post.steady_post_image.store(0, std::memory_order_release);
    }
  }
  {
    auto guard = base::lock_counted(f.lighting.lock);
    if (f.lighting.lights_range.buffer.handle == r) {
      f.lighting.lights_range = host::buffer_range{};
      f.lighting.lights_range_frame = 0;
    }
    if (f.lighting.globals_range.buffer.handle == r) {
      f.lighting.globals_range = host::buffer_range{};
      f.lighting.globals_range_frame = 0;
    }
  }
  {
    auto guard = base::lock_counted(f.bookkeeping.executed_lock);
    f.bookkeeping.executed_states.erase(r);
  }
  renderer::ForgetResource(resource);
}

void statistics_texts(base::FixedText<160>* matrix_changes, base::FixedText<256>* last_second) {
  BookkeepingState& b = frame_state().bookkeeping;
  std::lock_guard<std::mutex> lock(b.texts_lock);
  if (matrix_changes != nullptr) *matrix_changes = b.matrix_changes_text;
  if (last_second != nullptr) *last_second = b.last_second_text;
}

}  // namespace frame
