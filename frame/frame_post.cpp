#include "frame/frame_post.hpp"

#include "core/core_addon.hpp"
#include "core/core_host.hpp"
#include "core/core_timing.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_queries.hpp"
#include "frame/frame_view.hpp"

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

// A draw that is not the post-processing draw while that has not been seen for a while: a new
// pixel shader that reads a wide RGBA16 image is logged once, so the user can remember its hash.
void consider_candidate_locked(host::command_list* list, uint32_t m) {
  PostState& p = addon().frame.post;
  if (p.candidate_hashes.count(m) != 0 || p.candidate_hashes.size() > post_table_limit) return;
  p.candidate_hashes.insert(m);
  const host::resource t0 = graphics_srv_resource(list, 0);
  if (t0.handle == 0) return;
  const host::resource_desc d = desc_of(list, t0);
  if (!wide_rgba16(d)) return;
  core::logf(2,
             "Sunweft: post-processing draw (pixel shader %08X) not seen; a candidate: pixel shader %08X reads a "
             "%ux%u RGBA16F image",
             static_cast<uint32_t>(addon().settings.PostShader), m, d.texture.width, d.texture.height);
}

// The post-processing draw of an enabled list: the image it reads, its streak and the counters.
// True when the light is to go in now.
bool post_draw_in_enabled_list_locked(host::command_list* list, CommandListState& s, uint64_t* image) {
  FrameModule& f = addon().frame;
  PostState& p = f.post;
  const uint64_t img = graphics_srv_resource(list, 0).handle;
  if (img == p.post_image) {
    if (p.post_image_streak < post_streak_most) ++p.post_image_streak;
  } else {
    p.post_image = img;
    p.post_image_streak = 0;
    f.counters.image_changes.fetch_add(1);
  }
  if (s.post_draw_recorded) f.counters.second_post_draws.fetch_add(1);
  s.post_draw_recorded = true;
  *image = img;
  return !s.light_recorded || img != s.light_image;
}

void post_draw_and_captures(host::command_list* list) {
  Addon& a = addon();
  FrameModule& f = a.frame;
  auto lock = core::lock_counted(f.lists_lock);
  CommandListState* s = FindList_locked(list);
  if (s == nullptr) return;

  const uint32_t m = s->graphics_pipeline != 0 ? s->graphics_pixel_shader : 0;
  const bool enabled = a.settings.Enabled;
  const bool is_post =
      m != 0 && (m == a.settings.PostShader || m == known_post_shader || IsPostProcessingDraw_locked(list, m));
  const uint64_t n = f.frame_number.load();

  if (is_post) {
    s->post_draw_in_batch = true;
    f.post.last_post_shader.exchange(m);
    f.post.post_draw_frame.exchange(n);
    uint64_t image = 0;
    if (enabled && s->enabled_at_reset && post_draw_in_enabled_list_locked(list, *s, &image)) {
      InjectionContext ctx;
      ReadInjectionStates_locked(list, *s, image, &ctx);
      // The lock goes before the light is recorded: the renderer and the other steps take locks
      // of their own, and the command-list lock is never held with them.
      lock.unlock();
      InjectLight(list, ctx);
      return;
    }
  } else if (enabled && m != 0) {
    const uint64_t seen = f.post.post_draw_frame.load();
    if (n > seen && n - seen > post_unseen_frames) consider_candidate_locked(list, m);
  }
  CaptureAtDraw_locked(list, *s);
}

}  // namespace

bool on_draw(host::command_list* list, uint32_t, uint32_t, uint32_t, uint32_t) {
  post_draw_and_captures(list);
  return false;
}

bool on_draw_indexed(host::command_list* list, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
  post_draw_and_captures(list);
  return false;
}

bool IsPostProcessingDraw_locked(host::command_list* list, uint32_t m) {
  auto& verdicts = addon().frame.post.post_shader_verdicts;
  if (auto it = verdicts.find(m); it != verdicts.end()) return it->second;
  const host::resource t0 = graphics_srv_resource(list, 0);
  if (t0.handle == 0) return false;  // no verdict: tried again at the next draw
  bool verdict = wide_rgba16(desc_of(list, t0));
  if (verdict) {
    const host::resource t1 = graphics_srv_resource(list, 1);
    const host::resource_desc d1 = t1.handle != 0 ? desc_of(list, t1) : host::resource_desc{};
    verdict =
        t1.handle != 0 && d1.type == host::resource_type::texture_2d && d1.texture.width == 1 && d1.texture.height == 1;
  }
  // Once the map is full nothing more is stored, and nothing is logged either: a verdict made
  // again at every draw must not write a line every time.
  if (verdicts.size() < post_table_limit) {
    verdicts.emplace(m, verdict);
    if (verdict) core::logf(3, "Sunweft: post-processing draw found by its inputs: pixel shader %08X", m);
  }
  return verdict;
}

}  // namespace frame
