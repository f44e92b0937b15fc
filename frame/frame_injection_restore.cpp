// Putting the game's state back after the light: the light's passes bind a compute pipeline (which
// takes the one pipeline slot the graphics pipeline had) and push their descriptors under the
// light's own layout (which replaces the compute root signature and with it every compute
// parameter the game had set). The graphics root is never touched.
#include "frame/frame_injection.hpp"

#include "tracking/tracking_bound_tables.hpp"

namespace frame {
namespace {

// Binds each table of `entry` that is set, one call a table; true when it bound one.
bool bind_tables_again(host::command_list* list, const tracking::BoundEntry& entry) {
  bool bound = false;
  for (uint32_t i = 0; i < entry.tables.size(); ++i) {
    if (entry.tables[i].handle == 0) continue;
    list->bind_descriptor_tables(entry.stages, entry.layout, i, 1, &entry.tables[i]);
    bound = true;
  }
  return bound;
}

}  // namespace

void RestoreGameState(host::command_list* list, const InjectionContext& ctx) {
  if (ctx.pipeline != 0) list->bind_pipeline(host::stage::all, {ctx.pipeline});

  // The tables: those the compute stage sees first; the others only when none of those was set.
  bool compute_entry_seen = false;
  uint64_t compute_entry_layout = 0;
  if (const tracking::BoundTables* bound = tracking::bound_tables_of(list)) {
    bool compute_bound = false;
    for (const tracking::BoundEntry& e : bound->entries) {
      if ((e.stages & host::stage::compute) == 0) continue;
      compute_entry_seen = true;
      compute_entry_layout = e.layout.handle;
      compute_bound = bind_tables_again(list, e) || compute_bound;
    }
    if (!compute_bound)
      for (const tracking::BoundEntry& e : bound->entries)
        if ((e.stages & host::stage::compute) == 0) bind_tables_again(list, e);
  }

  // The pushes belong to the compute layout: not when the game's compute tables are bound with
  // another one, whose root they would replace.
  if (ctx.compute_layout == 0 || (compute_entry_seen && compute_entry_layout != ctx.compute_layout)) return;
  const host::pipeline_layout layout{ctx.compute_layout};
  for (const auto& [param, pushed] : ctx.compute_pushes) {
    host::descriptor_table_update update;
    update.count = 1;
    update.type = static_cast<host::descriptor_type>(pushed.type);
    const host::buffer_range range{{pushed.buffer}, pushed.offset, pushed.size};
    const host::resource_view view{pushed.view};
    if (update.type == host::descriptor_type::constant_buffer)
      update.descriptors = &range;
    else
      update.descriptors = &view;
    list->push_descriptors(pushed.stages, layout, param, update);
  }
  for (const auto& [param, values] : ctx.compute_push_constants) {
    if (values.empty()) continue;
    list->push_constants(host::stage::compute, layout, param, 0, static_cast<uint32_t>(values.size()), values.data());
  }
}

}  // namespace frame
