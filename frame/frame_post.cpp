#include "frame/frame_post.hpp"

#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_queries.hpp"
#include "frame/frame_view.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

bool wide_rgba16(const host::resource_desc& d) {
  return d.type == host::resource_type::texture_2d && d.texture.width >= 1024 &&
         (d.texture.format == host::fmt::r16g16b16a16_float || d.texture.format == host::fmt::r16g16b16a16_typeless);
}

host::resource_desc desc_of(host::command_list* list, host::resource r) {
  host::device* device = list->get_device();
  return device != nullptr ? device->resource_desc_of(r) : host::resource_desc{};
}

// A pixel shader without a verdict, judged by what its draw reads.
[[gnu::noinline]] bool judge_post_draw_list_locked(host::command_list* list, uint32_t m) {
  const host::resource t0 = graphics_srv_resource(list, 0);
  if (t0.handle == 0) return false;  // no verdict: tried again at the next draw
  bool verdict = wide_rgba16(desc_of(list, t0));
  if (verdict) {
    const host::resource t1 = graphics_srv_resource(list, 1);
    const host::resource_desc d1 = t1.handle != 0 ? desc_of(list, t1) : host::resource_desc{};
    verdict =
        t1.handle != 0 && d1.type == host::resource_type::texture_2d && d1.texture.width == 1 && d1.texture.height == 1;
  }
  // Once the table is full nothing more is stored, and nothing is logged either: a verdict made
  // again at every draw must not write a line every time. Of two threads judging one shader at
  // once, the one whose verdict is stored logs it, and both answer with that verdict.
  if (frame_state().post.post_shader_verdicts.insert(m, verdict, post_table_limit, &verdict) && verdict)
    base::logf(3, "Sunweft: post-processing draw found by its inputs: pixel shader %08X", m);
  return verdict;
}

// The stored verdict (the common case: one look-up, no lock), else a new one.
inline bool is_post_draw_list_locked(host::command_list* list, uint32_t m) {
  bool verdict = false;
  if (frame_state().post.post_shader_verdicts.find(m, &verdict)) return verdict;
  return judge_post_draw_list_locked(list, m);
}

// The same for the list's draw of pixel shader `m` (not 0), remembering a stored verdict in the
// list's record: a verdict is final, so the list's next draws with that shader ask nothing.
inline bool is_post_draw_of_list_locked(host::command_list* list, CommandListState& s, uint32_t m) {
  if (s.recognition.judged_pixel_shader == m) return s.recognition.judged_post_draw;
  const ShaderVerdicts& verdicts = frame_state().post.post_shader_verdicts;
  bool verdict = false;
  if (!verdicts.find(m, &verdict)) {
    verdict = judge_post_draw_list_locked(list, m);
    bool stored = false;
    if (!verdicts.find(m, &stored)) return verdict;  // not kept (no t0, or the table is full): judged again
    verdict = stored;
  }
  s.recognition.judged_pixel_shader = m;
  s.recognition.judged_post_draw = verdict;
  return verdict;
}

// A draw that is not the post-processing draw while that has not been seen for a while: a new
// pixel shader that reads a wide RGBA16 image is logged once, so the user can remember its hash.
void consider_candidate_list_locked(host::command_list* list, uint32_t m) {
  ShaderVerdicts& candidates = frame_state().post.candidate_hashes;
  // A hash is added only while the set holds at most 4096; the test without the writers lock
  // first keeps a full set (or a known hash) from costing more than a look-up.
  if (candidates.contains(m) || candidates.size() > post_table_limit) return;
  if (!candidates.insert(m, true, post_table_limit + 1)) return;  // another thread was first, or the set filled
  const host::resource t0 = graphics_srv_resource(list, 0);
  if (t0.handle == 0) return;
  const host::resource_desc d = desc_of(list, t0);
  if (!wide_rgba16(d)) return;
  base::logf(2,
             "Sunweft: post-processing draw (pixel shader %08X) not seen; a candidate: pixel shader %08X reads a "
             "%ux%u RGBA16F image",
             static_cast<uint32_t>(settings::settings().PostShader), m, d.texture.width, d.texture.height);
}

// The post-processing draw of an enabled list: the image it reads, its streak and the counters.
// True when the light is to go in now.
bool post_draw_in_enabled_list_locked(host::command_list* list, CommandListState& s, uint64_t* image) {
  FrameModule& f = frame_state();
  PostState& p = f.post;
  const uint64_t img = graphics_srv_resource(list, 0).handle;
  {
    auto guard = base::lock_counted(p.lock);
    if (img == p.post_image) {
      if (p.post_image_streak < post_streak_most) ++p.post_image_streak;
    } else {
      p.post_image = img;
      p.post_image_streak = 0;
      f.counters.image_changes.fetch_add(1);
    }
    p.steady_post_image.store(p.post_image_streak >= renodx_streak_least ? img : 0, std::memory_order_release);
  }
  if (s.recognition.post_draw_recorded) f.counters.second_post_draws.fetch_add(1);
  s.recognition.post_draw_recorded = true;
  *image = img;
  return !s.injection.light_recorded || img != s.injection.light_image;
}

// The calling thread's last quiet draw: one that had nothing to do (not the post-processing draw,
// no view read pending, the pixel shader's verdict stored), and what it was decided under. The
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
};
thread_local QuietDraw t_quiet_draw;

inline bool still_quiet(const host::command_list* list) {
  const QuietDraw& q = t_quiet_draw;
  if (q.list != list) return false;
  const FrameModule& f = frame_state();
  const settings::Settings& set = settings::settings();
  return q.epoch == f.lists.epoch && q.frame == f.frame_number.load() && q.enabled == set.Enabled &&
         q.post_shader == set.PostShader && q.record->draw_stamp.load(std::memory_order_acquire) == q.stamp;
}

// Every draw but a quiet one again. Out of line: that common case keeps no registers.
[[gnu::noinline]] void post_draw_and_view_reads(host::command_list* list) {
  FrameModule& f = frame_state();
  // A draw changes nothing a quiet draw or a repeated push decides from (it may only clear a
  // pending view read and remember a final verdict): it leaves the stamps as they are.
  LockedList s = find_list(list, Touches::nothing);
  if (!s) return;

  const uint32_t m = s->bindings.graphics_pipeline != 0 ? s->bindings.graphics_pixel_shader : 0;
  const bool enabled = settings::settings().Enabled;
  const uint32_t post_shader = settings::settings().PostShader;
  const bool is_post =
      m != 0 && (m == post_shader || m == known_post_shader || is_post_draw_of_list_locked(list, *s, m));
  const uint64_t n = f.frame_number.load();

  if (is_post) {
    s->recognition.post_draw_in_batch = true;
    f.post.last_post_shader.exchange(m);
    f.post.post_draw_frame.exchange(n);
    uint64_t image = 0;
    if (enabled && s->enabled_at_reset && post_draw_in_enabled_list_locked(list, *s, &image)) {
      InjectionContext& ctx = thread_injection_context();
      ReadInjectionStates_list_locked(list, *s, image, &ctx);
      // The list's lock goes before the light is recorded: the renderer takes locks of its own.
      s.unlock();
      InjectLight(list, ctx);
      return;
    }
  } else if (enabled && m != 0) {
    const uint64_t seen = f.post.post_draw_frame.load();
    if (n > seen && n - seen > post_unseen_frames) consider_candidate_list_locked(list, m);
  }
  if (s->recognition.cascade_pending != -1 || s->recognition.gbuffer_pending) {
    read_view_at_draw_list_locked(list, *s);
  } else if (!is_post && (m == 0 || s->recognition.judged_pixel_shader == m)) {
    t_quiet_draw = QuietDraw{list, s.record(), f.lists.epoch, s.draw_stamp_at_unlock(), n, post_shader, enabled};
  }
}

}  // namespace

bool on_draw(host::command_list* list, uint32_t, uint32_t, uint32_t, uint32_t) {
  if (!still_quiet(list)) post_draw_and_view_reads(list);
  return false;
}

bool on_draw_indexed(host::command_list* list, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
  if (!still_quiet(list)) post_draw_and_view_reads(list);
  return false;
}

bool IsPostProcessingDraw_list_locked(host::command_list* list, uint32_t m) {
  return is_post_draw_list_locked(list, m);
}

}  // namespace frame
