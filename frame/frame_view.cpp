#include "frame/frame_view.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "base/base_timing.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_queries.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

static_assert(sizeof(float4) == sizeof(renderer::f4));

renderer::f4 to_f4(const float4& v) { return {v.x, v.y, v.z, v.w}; }

float length3(const float4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// ---- View reads and handover -------------------------------------------------------------

void read_view_at_draw_list_locked(host::command_list* list, CommandListState& state) {
  if (state.recognition.cascade_pending >= 0 && state.recognition.cascade_pending <= 3) {
    const int c = state.recognition.cascade_pending;
    float4 rows[4];
    if (ReadConstantRows(list->get_device(), state.pushes.cbs[1], 4, rows)) {
      std::memcpy(state.view_reads.cascade_rows[c], rows, sizeof(rows));
      state.view_reads.cascade_read[c] = true;
    }
  }
  state.recognition.cascade_pending = -1;

  if (state.recognition.gbuffer_pending) {
    if (!state.view_reads.view_read) {
      host::device* device = list->get_device();
      if (ReadConstantRows(device, state.pushes.cbs[0], 64, state.view_reads.view_b0) &&
          ReadConstantRows(device, state.pushes.cbs[1], 49, state.view_reads.view_b1)) {
        if (settings::settings().FollowWeather) {
          FrameModule& f = frame_state();
          const host::buffer_range b12 = graphics_cb(list, 12);
          auto guard = base::lock_counted(f.lighting.lock);
          f.lighting.globals_range = b12;
          f.lighting.globals_range_frame = f.frame_number.load();
        }
        std::memcpy(state.view_reads.view_viewport, state.bindings.viewport, sizeof(state.bindings.viewport));
        state.view_reads.view_read = true;
      }
    }
    state.recognition.gbuffer_pending = false;
  }
}

void take_view_reads_list_locked(CommandListState& state, ListViewReads& out) {
  out.view = state.view_reads.view_read;
  if (state.view_reads.view_read) {
    std::memcpy(out.view_b0, state.view_reads.view_b0, sizeof(out.view_b0));
    std::memcpy(out.view_b1, state.view_reads.view_b1, sizeof(out.view_b1));
    std::memcpy(out.view_viewport, state.view_reads.view_viewport, sizeof(out.view_viewport));
    state.view_reads.view_read = false;
  }
  for (int c = 0; c < 4; ++c) {
    out.cascade[c] = state.view_reads.cascade_read[c];
    if (state.view_reads.cascade_read[c]) {
      std::memcpy(out.cascade_rows[c], state.view_reads.cascade_rows[c], sizeof(out.cascade_rows[c]));
      state.view_reads.cascade_read[c] = false;
    }
  }
  out.post_draw = state.recognition.post_draw_in_batch;
  state.recognition.post_draw_in_batch = false;
}

void hand_over_view_reads(const ListViewReads& reads) {
  FrameModule& f = frame_state();
  FrameCounters& counters = f.counters;
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  FrameData& data = f.frame_data;
  const uint64_t n = f.frame_number.load();
  for (int c = 0; c < 4; ++c) {
    if (!reads.cascade[c]) continue;
    if (std::memcmp(data.cascades[c], reads.cascade_rows[c], sizeof(data.cascades[c])) != 0)
      counters.cascade_changes[c].fetch_add(1, std::memory_order_relaxed);
    std::memcpy(data.cascades[c], reads.cascade_rows[c], sizeof(data.cascades[c]));
    data.cascade_frame[c] = n;
  }
  if (!reads.view) return;
  if (!f.view.accept_view.exchange(false)) {
    counters.more_of_the_frame.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (std::memcmp(&data.view_b1[45], &reads.view_b1[45], 4 * sizeof(float4)) != 0)
    counters.camera_changes.fetch_add(1, std::memory_order_relaxed);
  if (std::memcmp(&data.view_b0[9], &reads.view_b0[9], 3 * sizeof(float)) != 0)
    counters.sun_changes.fetch_add(1, std::memory_order_relaxed);
  std::memcpy(data.view_b0, reads.view_b0, sizeof(data.view_b0));
  std::memcpy(data.view_b1, reads.view_b1, sizeof(data.view_b1));
  std::memcpy(data.view_rect, reads.view_viewport, sizeof(data.view_rect));
  data.view_frame = n;
  counters.camera_reads.fetch_add(1, std::memory_order_relaxed);
}

void finish_handover(const ListViewReads& reads) {
  ViewState& v = frame_state().view;
  if (reads.cascade[0]) v.shadows_drawn.store(true);
  if (!reads.post_draw) return;
  v.accept_view.store(true);
  if (v.shadows_drawn.exchange(false)) {
    v.frames_without_shadows.store(0);
  } else {
    uint32_t old = v.frames_without_shadows.load();
    while (old < 1000 && !v.frames_without_shadows.compare_exchange_weak(old, old + 1)) {
    }
  }
}

// ---- The view constants ------------------------------------------------------------------

bool Invert4x4(const float4 rows[4], float4 out[4]) {
  double m[4][8];
  for (int r = 0; r < 4; ++r) {
    const float* src = &rows[r].x;
    for (int c = 0; c < 4; ++c) {
      m[r][c] = src[c];
      m[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  }
  for (int i = 0; i < 4; ++i) {
    int pivot = i;
    for (int j = i + 1; j < 4; ++j)
      if (std::fabs(m[j][i]) > std::fabs(m[pivot][i])) pivot = j;
    // A NaN never compares above the limit, so such a matrix is refused too.
    if (!(std::fabs(m[pivot][i]) >= 1e-12)) return false;
    if (pivot != i)
      for (int c = 0; c < 8; ++c) std::swap(m[i][c], m[pivot][c]);
    const double p = m[i][i];
    for (int c = 0; c < 8; ++c) m[i][c] /= p;
    for (int j = 0; j < 4; ++j) {
      if (j == i) continue;
      const double k = m[j][i];
      for (int c = 0; c < 8; ++c) m[j][c] -= k * m[i][c];
    }
  }
  for (int r = 0; r < 4; ++r) {
    float* dst = &out[r].x;
    for (int c = 0; c < 4; ++c) dst[c] = static_cast<float>(m[r][4 + c]);
  }
  return true;
}

bool BuildViewConstants(renderer::Constants& k, const FrameData& data) {
  float4 inverse[4];
  if (!Invert4x4(&data.view_b1[45], inverse)) return false;
  for (int r = 0; r < 4; ++r) k.InvViewProj[r] = to_f4(inverse[r]);
  k.CameraPos = to_f4(data.view_b1[36]);

  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) k.Cascades[4 * c + r] = to_f4(data.cascades[c][r]);
    if (data.cascade_frame[c] == 0) k.Cascades[4 * c + 3].w = 0.0f;
  }

  k.SunDir = to_f4(data.view_b0[9]);
  if (data.globals_valid && settings::settings().FollowWeather) {
    const float4& v = data.globals[38];
    const float len = length3(v);
    if (std::isfinite(len) && len > 0.9f && len < 1.1f) {
      k.SunDir.x = v.x;
      k.SunDir.y = v.y;
      k.SunDir.z = v.z;
    }
  }
  k.SunColor = to_f4(data.view_b0[10]);

  const float in_w = static_cast<float>(k.InputSize.x), in_h = static_cast<float>(k.InputSize.y);
  k.DepthRect = {0.0f, 0.0f, in_w, in_h};
  const float* vr = data.view_rect;
  if (vr[2] >= 16.0f && vr[3] >= 16.0f && vr[0] >= 0.0f && vr[1] >= 0.0f && in_w + 0.5f >= vr[0] + vr[2] &&
      in_h + 0.5f >= vr[1] + vr[3])
    k.DepthRect = {vr[0], vr[1], vr[2], vr[3]};
  if (k.OutputSize.x != 0 && k.OutputSize.x == k.InputSize.x && k.OutputSize.y == k.InputSize.y)
    k.OutputRect = k.DepthRect;

  FrameModule& f = frame_state();
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  PreviousView& prev = f.view.previous_view;
  if (prev.tag == 0) {
    std::memcpy(prev.rows, &data.view_b1[45], sizeof(prev.rows));
    prev.camera = data.view_b1[36];
  }
  for (int r = 0; r < 4; ++r) k.PrevViewProj[r] = to_f4(prev.rows[r]);
  k.PrevCameraPos = to_f4(prev.camera);

  const float4& a = data.view_b1[48];
  const float4& b = prev.rows[3];
  const float la = length3(a), lb = length3(b);
  const float cosine = la > 0.0f && lb > 0.0f ? (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb) : 1.0f;
  const float4& cam = data.view_b1[36];
  const float dx = cam.x - prev.camera.x, dy = cam.y - prev.camera.y, dz = cam.z - prev.camera.z;
  if (dx * dx + dy * dy + dz * dz > 16.0f || cosine < 0.866f) {
    k.Frame.z = 1;
    f.counters.cuts.fetch_add(1, std::memory_order_relaxed);
  } else {
    k.Frame.z = 0;
  }

  if (data.view_frame != prev.tag && k.OutputSize.x != 0) {
    std::memcpy(prev.rows, &data.view_b1[45], sizeof(prev.rows));
    prev.camera = cam;
    prev.tag = data.view_frame;
  }

  std::memcpy(f.view.shown_depth_rect, &k.DepthRect, sizeof(f.view.shown_depth_rect));
  f.view.shown_depth_size[0] = k.InputSize.x;
  f.view.shown_depth_size[1] = k.InputSize.y;
  return true;
}

void shown_depth(float rect[4], uint32_t size[2]) {
  FrameModule& f = frame_state();
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  std::memcpy(rect, f.view.shown_depth_rect, sizeof(f.view.shown_depth_rect));
  size[0] = f.view.shown_depth_size[0];
  size[1] = f.view.shown_depth_size[1];
}

}  // namespace frame
