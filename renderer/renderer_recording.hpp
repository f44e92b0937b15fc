// Small helpers for recording the renderer's commands into a game's command list: batched
// barriers, single transitions and the pushes of the light pipeline layout's parameters.
//
// Contract:
// - They only record; they take no lock and touch no state of the renderer.
// - A Barrier holds up to five resources (a BarrierOf<N>, N) and records nothing when empty.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"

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

}  // namespace renderer
