// Command-list state: one record per game command list, what is bound and what was seen and
// read in it (kept in the command list table, frame_list_table.hpp, each record under its
// own list's lock); and the handlers that only keep that record up to date (pushes, binds,
// viewports, targets, barriers, reset, destroy) plus the effect runtime kept for the renderer.
//
// Contract:
// - Every read and write of a CommandListState happens with its list's lock held (a LockedList).
//   A handler takes only the lock of the list it was called for, so threads recording different
//   lists never wait for one another.
// - Binding, push, barrier and reset handlers create a record on first use (list_state); draw,
//   dispatch and execute handlers only look one up (find_list).
// - A graphics push of the constant buffer that the thread's last kept push put into the list
//   already is answered without the lock while the record's push stamp and the layouts'
//   generation read as they did then; a kept graphics push moves only the push stamp
//   (frame_list_table.hpp, "Stamps").
// - Bind and push handlers ask the host and the pipeline registry before they take the lock.
// - A reset gives exactly the defaults below, but keeps the containers' memory, so that a list
//   recorded again and again allocates nothing once warm.
// - Functions with the suffix _list_locked expect the caller to hold the list's lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_api.hpp"

namespace frame {

struct float4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct PushedDescriptor {
  uint32_t stages = 0;  // the push's shader-stage mask
  uint32_t type = 0;    // the host's descriptor type
  uint64_t buffer = 0;  // constant buffers
  uint64_t offset = 0;
  uint64_t size = UINT64_MAX;
  uint64_t view = 0;  // shader-resource and unordered-access views
};

struct WatchedBarrier {
  uint64_t resource = 0;  // one of the five watched game resources
  uint32_t state = 0;     // its new state
};

// Resource handle -> state, open addressing. Clearing keeps the memory. Handle 0 is never stored.
class StateMap {
 public:
  void set(uint64_t resource, uint32_t state);
  bool get(uint64_t resource, uint32_t* state) const;
  void clear();
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;    // 0: empty
    uint32_t value = 0;  // the state
  };
  size_t index_of(uint64_t key) const;
  void grow();
  std::vector<Slot> slots_;  // a power of two in size, or empty
  size_t count_ = 0;         // slots in use
};

// Room a record's lists are made with at their first use: a heap block that large is not shared
// with another list's record (the lines at its ends aside), so two threads recording two lists
// do not write one cache line.
inline constexpr size_t list_room_bytes = 256;

// Root parameter index -> value, in insertion order. Clearing keeps the entries' memory (a
// value's own vector keeps its capacity too), so refilling after a reset allocates nothing.
template <typename T>
class ParamMap {
 public:
  T* find(uint32_t param) {
    for (size_t i = 0; i < used_; ++i)
      if (items_[i].first == param) return &items_[i].second;
    return nullptr;
  }
  const T* find(uint32_t param) const { return const_cast<ParamMap*>(this)->find(param); }
  // The value of `param`, added (empty) when absent.
  T& get_or_add(uint32_t param) {
    if (T* v = find(param)) return *v;
    if (items_.capacity() == 0) items_.reserve(list_room_bytes / sizeof(items_[0]) + 1);
    if (used_ == items_.size()) items_.emplace_back();
    auto& item = items_[used_++];
    item.first = param;
    if constexpr (requires { item.second.clear(); })
      item.second.clear();
    else
      item.second = T{};
    return item.second;
  }
  void clear() { used_ = 0; }
  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const std::pair<uint32_t, T>* begin() const { return items_.data(); }
  const std::pair<uint32_t, T>* end() const { return items_.data() + used_; }

 private:
  std::vector<std::pair<uint32_t, T>> items_;  // the first used_ are live
  size_t used_ = 0;
};

// The record's parts, each with its own reset (which keeps the containers' memory). Which part a
// lock holder may change is what its stamps say (frame_list_table.hpp, Touches): the graphics push
// handler changes `pushes` alone, the quiet draw nothing.

// What the list has bound.
struct ListBindings {
  float viewport[4] = {0, 0, 0, 0};    // viewport 0 as last bound: x, y, width, height
  uint64_t graphics_pipeline = 0;      // last bound graphics pipeline
  uint32_t graphics_pixel_shader = 0;  // the registry's pixel shader of graphics_pipeline at its bind
  uint32_t compute_shader = 0;         // hash of the last bound compute shader (while enabled)
  void reset() { *this = ListBindings{}; }
};

// What the list has pushed: the graphics constant buffers (the push stamp's part) and the compute
// pushes under the layout of the last compute push.
struct ListPushes {
  host::buffer_range cbs[16];                              // graphics root constant buffers b0..b15 (space 0)
  uint64_t compute_layout = 0;                             // layout of the last compute push
  ParamMap<PushedDescriptor> compute_pushes;               // compute pushes under compute_layout
  ParamMap<std::vector<uint32_t>> compute_push_constants;  // compute root constants by parameter
  void reset() {
    for (host::buffer_range& cb : cbs) cb = host::buffer_range{};
    compute_layout = 0;
    compute_pushes.clear();
    compute_push_constants.clear();
  }
};

// What the recognition of the game's passes saw in the list.
struct ListRecognition {
  bool gbuffer_pending = false;                  // the next draw reads the view constants
  int32_t cascade_pending = -1;                  // shadow-map layer just bound (0..3); -1 none
  std::vector<WatchedBarrier> watched_barriers;  // barriers on watched resources, in order
  uint32_t judged_pixel_shader = 0;              // a pixel shader whose stored (final) post verdict this list looked up
  bool judged_post_draw = false;                 // that verdict, so the list's next draws need no look-up
  StateMap own_states;                           // state after this list's last barrier (while enabled_at_reset)
  bool post_draw_recorded = false;               // a post-processing draw since reset
  bool post_draw_in_batch = false;               // the same, cleared at execute
  void reset() {
    gbuffer_pending = false;
    cascade_pending = -1;
    watched_barriers.clear();
    judged_pixel_shader = 0;
    judged_post_draw = false;
    own_states.clear();
    post_draw_recorded = false;
    post_draw_in_batch = false;
  }
};

// The light's injection into the list.
struct ListInjection {
  bool light_recorded = false;           // the light is going into this list
  uint64_t light_image = 0;              // the image it went into
  bool light_constants_pending = false;  // the light's constants are rewritten at execute
  uint64_t light_constants_slot = 0;     // where the renderer put them
  float4 light_constants[44];            // the light's Constants as built at recording
  void reset() { *this = ListInjection{}; }
};

// The view reads taken at the list's draws and not yet handed over at an execute.
struct PendingViewReads {
  bool view_read = false;                               // view_b0/view_b1 hold a view read not yet handed over
  float4 view_b0[64];                                   // the game's b0 at the G-buffer pass
  float4 view_b1[49];                                   // the game's b1 at the G-buffer pass
  float view_viewport[4] = {0, 0, 0, 0};                // viewport at that view read
  bool cascade_read[4] = {false, false, false, false};  // cascade c read, not handed over
  float4 cascade_rows[4][4];                            // b1 rows 0..3 at the first draw into cascade c
  void reset() { *this = PendingViewReads{}; }
};

struct CommandListState {
  ListBindings bindings;          // what is bound
  ListPushes pushes;              // what is pushed
  ListRecognition recognition;    // what the recognition saw
  ListInjection injection;        // the light's injection
  PendingViewReads view_reads;    // view reads not yet handed over
  bool enabled_at_reset = false;  // Settings.Enabled at the last reset
};

// Puts the record back to its defaults, keeping the containers' memory.
void reset_list_state(CommandListState& state);

// ---- Handlers (light module) ---------------------------------------------------------------
// Parts of the add-on's event rows (core/core_events.cpp), under "light"; what one throws stays in
// its row's boundary. A missing tracking record or a failed host query records nothing for that
// event.

void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update);
void on_bind_pipeline(host::command_list* list, uint32_t stages, host::pipeline pipeline);
void on_push_constants(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                       uint32_t first, uint32_t count, const void* values);
void on_bind_render_targets_and_depth_stencil(host::command_list* list, uint32_t count, const host::resource_view* rtvs,
                                              host::resource_view dsv);
void on_begin_render_pass(host::command_list* list, uint32_t count, const host::render_pass_render_target_desc* rts,
                          const host::render_pass_depth_stencil_desc* ds);
void on_bind_viewports(host::command_list* list, uint32_t first, uint32_t count, const host::viewport* viewports);
void on_barrier(host::command_list* list, uint32_t count, const host::resource* resources, const uint32_t* old_states,
                const uint32_t* new_states);
void on_reset_command_list(host::command_list* list);
void on_destroy_command_list(host::command_list* list);
void on_init_effect_runtime(host::effect_runtime* runtime);
void on_destroy_effect_runtime(host::effect_runtime* runtime);

// Root constants a list may hold per parameter: the most a root signature can carry.
inline constexpr uint32_t max_root_constants = 64;

}  // namespace frame
