// The frame capture's process-wide record and the record it keeps per command list while a
// capture runs.
//
// Locks:
// - `lock`, the capture lock: the list records, the per-capture sets, the capture text and the
//   scratch lists. The pipelines lock may be taken inside it (registry copies), never the other
//   way round; the status lock may be taken inside it too.
// - `status_lock`: the capture status, the bundle status and their generation; nothing is taken
//   inside it.
// - `writer.lock`: the files waiting to be written (capture_writer.hpp).
// `state`, `deadline_ms` and `present_counter` are atomics read without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/base_text.hpp"
#include "capture/capture_bundle.hpp"
#include "capture/capture_writer.hpp"
#include "platform/host_api.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {

// The capture state.
inline constexpr uint32_t idle = 0;
inline constexpr uint32_t armed = 1;
inline constexpr uint32_t warm_up = 2;
inline constexpr uint32_t recording = 3;

// Bind points.
inline constexpr int graphics = 0;
inline constexpr int compute = 1;

// Kinds of runs.
inline constexpr uint32_t no_run = 0;
inline constexpr uint32_t draw_run = 1;
inline constexpr uint32_t dispatch_run = 2;
inline constexpr uint32_t rays_run = 3;

inline constexpr host::buffer_range no_buffer{};  // {0, 0, all ones}: nothing pushed

// What a list has bound at one bind point.
struct BindPoint {
  uint64_t pipeline = 0;                         // last pipeline bound
  uint64_t layout = 0;                           // layout of the last table binding or push
  std::vector<uint64_t> tables;                  // descriptor tables bound, by parameter index
  std::vector<std::string> root_texts;           // description of the descriptor pushed at each parameter
  std::vector<host::buffer_range> root_buffers;  // constant buffer pushed at each parameter (no_buffer: none)
  bool dirty = false;                            // changed since its last described draw or dispatch
};

// One command list's record, created empty by the first event of a capture that needs it.
struct CaptureList {
  std::string text;            // lines recorded since the list's last reset or execution
  BindPoint points[2];         // graphics, compute
  bool in_shadow_map = false;  // the depth target bound now is the sun's shadow map
  uint32_t cascade = 0;        // that target's array layer (the cascade drawn into)
  uint32_t pending_kind = 0;   // kind of the run being counted (no_run: none open)
  uint32_t pending_count = 0;  // calls in the run
  char pending_last[96] = {};  // description of the run's last call, at most 95 characters
};

// A constant-buffer range met in a bound table, dumped after the resource lines.
struct TableBuffer {
  uint32_t reg = 0;          // its register (named "b%u")
  host::buffer_range range;  // what the descriptor holds
};

struct CaptureModule {
  std::atomic<uint32_t> state{idle};         // the capture state; read by every handler before anything else
  std::atomic<uint64_t> deadline_ms{0};      // tick count at which an armed capture starts
  std::atomic<uint32_t> present_counter{0};  // presents counted in warm-up and recording (present thread)
  std::string file_path;                     // "GLMV_frame.txt" beside the add-on's library; set at attach

  std::mutex status_lock;                // guards status, status_generation and bundle.status
  base::FixedText<256> status{"Idle."};  // the capture status the panel shows; guarded by status_lock
  uint64_t status_generation = 0;        // armings so far; guarded by status_lock
  BundleState bundle;                    // the capture bundle (see capture_bundle.hpp for who touches what)

  std::mutex lock;                                         // the capture lock
  std::unordered_map<uint64_t, CaptureList> lists;         // by command list; guarded by lock
  std::unordered_map<uint64_t, int> resource_numbers;      // resource -> "R%d" number, from 1; guarded by lock
  std::set<std::pair<uint64_t, uint64_t>> buffers_dumped;  // (buffer, offset) ranges dumped; guarded by lock
  std::unordered_set<uint32_t>
      compute_shaders_seen;     // compute shaders whose first dispatch was described; guarded by lock
  uint32_t cascades_drawn = 0;  // cascades whose first draw was described; guarded by lock
  std::string text;             // the capture text; guarded by lock
  uint32_t lists_captured = 0;  // EXECUTE blocks written in this capture; guarded by lock
  std::vector<tracking::LayoutParam> layout_scratch;  // the layout being described; guarded by lock
  std::vector<TableBuffer> table_buffers_scratch;     // constant buffers met in tables; guarded by lock

  CaptureWriter writer;  // writes the files; last, so it is joined before the rest goes
};

inline uint64_t list_key(const host::command_list* list) { return reinterpret_cast<uintptr_t>(list); }

// True in warm-up and recording: what every recording handler tests first.
inline bool capturing(const CaptureModule& c) { return c.state.load(std::memory_order_acquire) >= warm_up; }

// The current add-on object's capture record (the pointer is defined and set by the add-on's root with the add-on
// object, before any handler can run; reaching the record costs one load).
extern CaptureModule* g_capture;
inline CaptureModule& capture_state() { return *g_capture; }

// A capture runs now (the current add-on object's): the test in front of every recording part.
inline bool capturing_now() noexcept { return capturing(*g_capture); }

}  // namespace capture
