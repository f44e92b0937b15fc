// Small helpers for recording the renderer's commands into a game's command list: batched
// barriers, single transitions and the pushes of the light pipeline layout's parameters.
//
// Contract:
// - They only record; they take no lock and touch no state of the renderer.
// - A Barrier holds up to five resources (a BarrierOf<N>, N) and records nothing when empty.
// - push_bindings pushes all seven parameters of the light pipeline layout, in their order: a
//   dispatch recorded after it reads nothing left over from the game or an earlier pass.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_build.hpp"

namespace renderer {

// One barrier of up to N resources, each from one state to another; record(list, true) records
// the way back (each resource from its after state to its before state).
template <uint32_t N>
struct BarrierOf {
  host::resource resources[N];             // the resources moved, in order
  uint32_t before[N] = {}, after[N] = {};  // each one's state before and after
  uint32_t count = 0;                      // entries in use
  void add(host::resource r, uint32_t from, uint32_t to) {
    resources[count] = r;
    before[count] = from;
    after[count] = to;
    ++count;
  }
  void record(host::command_list* list, bool reverse = false) const {
    if (count != 0) list->barrier(count, resources, reverse ? after : before, reverse ? before : after);
  }
};
using Barrier = BarrierOf<5>;

inline void transition(host::command_list* list, host::resource r, uint32_t from, uint32_t to) {
  Barrier b;
  b.add(r, from, to);
  b.record(list);
}

inline void push_views(host::command_list* list, host::pipeline_layout layout, uint32_t param,
                       host::descriptor_type type, uint32_t count, const host::resource_view* views) {
  host::descriptor_table_update update;
  update.count = count;
  update.type = type;
  update.descriptors = views;
  list->push_descriptors(host::stage::compute, layout, param, update);
}

inline void push_constants(host::command_list* list, host::pipeline_layout layout, uint32_t param,
                           host::buffer_range range) {
  host::descriptor_table_update update;
  update.count = 1;
  update.type = host::descriptor_type::constant_buffer;
  update.descriptors = &range;
  list->push_descriptors(host::stage::compute, layout, param, update);
}

// What one pass of the light binds, parameter by parameter (LightParam's order);
// start from stand_by_bindings_renderer_locked (renderer_resources.hpp) and replace what the pass uses.
struct PassBindings {
  host::buffer_range constants;          // 0, b0: the frame constants
  host::resource_view textures[8] = {};  // 1, t0..t7
  host::resource_view outputs[2] = {};   // 2, u0, u1
  host::buffer_range game_globals;       // 3, b1: the game's constants
  host::resource_view globals_out;       // 4, u2: a raw buffer
  host::resource_view glow_out;          // 5, u3
  host::buffer_range terrain_rows;       // 6, b2: the game's terrain rows
};

// Pushes every parameter of `b` with `layout`, in parameter order.
inline void push_bindings(host::command_list* list, host::pipeline_layout layout, const PassBindings& b) {
  using T = host::descriptor_type;
  push_constants(list, layout, param_constants, b.constants);
  push_views(list, layout, param_textures, T::shader_resource_view, 8, b.textures);
  push_views(list, layout, param_outputs, T::unordered_access_view, 2, b.outputs);
  push_constants(list, layout, param_game_globals, b.game_globals);
  push_views(list, layout, param_globals_out, T::buffer_unordered_access_view, 1, &b.globals_out);
  push_views(list, layout, param_glow_out, T::unordered_access_view, 1, &b.glow_out);
  push_constants(list, layout, param_terrain_rows, b.terrain_rows);
}

}  // namespace renderer
