// What a recording thread remembers of its last quiet draw and its last kept graphics push, and
// the tests that answer the same draw or push again from that memory, with no lock and no
// look-up (frame_list_table.hpp, "Stamps"). Inline, so that the event rows of the draw and the
// push answer them before any call (core/core_answers.hpp, docs/performance.md).
//
// Contract:
// - still_quiet and push_repeated only read: the thread's memory, the list table's epoch, the
//   frame number, two settings, the layouts' generation and the remembered record's stamp. True
//   means the handler would change nothing and may return at once; false means nothing yet (the
//   handler decides, and may remember the event).
// - The memories are written by frame_post.cpp (the draw) and frame_command_list.cpp (the push)
//   only, on the thread that remembers.
// Pitfall: a memory names its record by pointer; the epoch and the record's stamp are what make
// following it safe (a record is never freed while the module lives, and a reused one moves its
// stamps).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/base_counter.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_module.hpp"
#include "platform/host_api.hpp"
#include "settings/settings_model.hpp"
#include "tracking/tracking_module.hpp"

namespace frame {

// The calling thread's last quiet draw: one that had nothing to do (not the post-processing draw,
// no capture pending, the pixel shader's verdict stored), and what it was decided under. The
// draw stamp changes with everything else the decision reads from the record; the verdicts are
// final, and a candidate is looked at once per shader, so the same draw on the list again, in the
// same frame and with the same settings, has nothing to do either.
struct QuietDraw {
  const host::command_list* list = nullptr;  // the list drawn into
  ListRecord* record = nullptr;              // its record
  uint64_t epoch = 0;                        // the list table's epoch then (0 never matches)
  uint64_t stamp = 0;                        // the record's draw stamp then
  uint64_t frame = 0;                        // the frame number then
  uint32_t post_shader = 0;                  // Settings.PostShader then
  bool enabled = false;                      // Settings.Enabled then
  // The thread's slot of the frame's draw count then (FrameModule::draw_count; null: none
  // cached), through which the draw row's inline answer counts the quiet draw again: the epoch
  // above ties it to the same add-on object.
  base::CounterSlot* draw_slot = nullptr;
};
inline constinit thread_local QuietDraw t_quiet_draw;

inline bool still_quiet(const host::command_list* list) {
  const QuietDraw& q = t_quiet_draw;
  if (q.list != list) return false;
  const FrameModule& f = frame_state();
  if (q.epoch != f.lists.epoch || q.frame != f.frame_number.load(std::memory_order_relaxed)) return false;
  if (q.record->draw_stamp.load(std::memory_order_acquire) != q.stamp) return false;
  const settings::Settings& set = settings::settings();
  return q.enabled == set.Enabled && q.post_shader == set.PostShader;
}

// The calling thread's last kept graphics push: what went where, into which record, and the
// record's push stamp and the layouts' generation once it was kept. While both read the same, the
// same push again on the list finds the record holding it already, and changes nothing.
struct LastPush {
  const host::command_list* list = nullptr;  // the list pushed to
  ListRecord* record = nullptr;              // its record
  uint64_t epoch = 0;                        // the list table's epoch then (0 never matches)
  uint64_t stamp = 0;                        // the record's push stamp after the push
  uint64_t layouts = 0;                      // the pipeline registry's generation before the push
  uint64_t layout = 0;                       // the push's layout, parameter and stages
  uint32_t param = 0;
  uint32_t stages = 0;
  host::buffer_range range;  // the constant buffer pushed
};
inline constinit thread_local LastPush t_last_push;

inline bool same_range(const host::buffer_range& a, const host::buffer_range& b) {
  return a.buffer.handle == b.buffer.handle && a.offset == b.offset && a.size == b.size;
}

// The push is the thread's last kept one (a constant buffer, so graphics stages: the memory
// holds no other), and the record has not changed its pushes since.
inline bool pushed_already(const host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                           uint32_t param, const host::buffer_range& range) {
  const LastPush& p = t_last_push;
  if (p.list != list || p.layout != layout.handle || p.param != param || p.stages != stages ||
      !same_range(p.range, range))
    return false;
  return p.layouts == tracking::layouts_generation() && p.epoch == frame_state().lists.epoch &&
         p.record->push_stamp.load(std::memory_order_acquire) == p.stamp;
}

// A push of descriptors that on_push_descriptors would answer without changing anything: a
// graphics push of the constant buffer the list holds already at that parameter. (A push with no
// descriptors changes nothing either.)
inline bool push_repeated(const host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                          const host::descriptor_table_update& update) {
  if (update.count == 0 || update.descriptors == nullptr) return true;
  // The memory's stages were a graphics push's when it was kept: the same stages are too.
  return update.type == host::descriptor_type::constant_buffer &&
         pushed_already(list, stages, layout, param, *static_cast<const host::buffer_range*>(update.descriptors));
}

}  // namespace frame
