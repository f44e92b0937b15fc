/*
 * Turns calls on a simulated list into Command values and keeps them in one ordered history that
 * mixes the add-on's calls with the game's. Recording calls of both sides go through record, which
 * under one mutex updates the account of set parameters, checks add-on dispatches against it and
 * appends the command. Game-side calls raise their host event with that mutex free, so a handler
 * may record into the same list, and what it records lands ahead of the game's own command.
 * CommandQueue::game_execute later hands the finished history to whichever backend runs it.
 */
#include "sim/host/sim_command_list.hpp"

#include "sim/host/sim_bound_state.hpp"
#include "sim/host/sim_device.hpp"
#include "sim/host/sim_gpu_device.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {

uint64_t CommandList::get_native() const {
  if (uint64_t native = native_override.load()) return native;
#ifdef _WIN32
  return native_com_.handle();
#else
  // The cast to the base comes first because the class has two bases, and the address of this one
  // may differ from `this`. Code that turns the number back into a pointer must use the same base
  // type.
  return reinterpret_cast<uint64_t>(static_cast<const d3d12_native::sim_native_command_list*>(this));
#endif
}

host::device* CommandList::get_device() { return device_; }

// Takes the command by value, so callers can move theirs in. Updating params_set_, checking and
// appending happen under one hold of lock_, which keeps params_set_ equal to what the commands in
// commands_ have bound, in their order, even with several recording threads.
void CommandList::record(Command c) {
  std::string fault;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Commands from both sides are applied, so a parameter set by the game counts for a later
    // add-on dispatch, and an add-on's bind changes what the next check sees.
    params_set_.apply(c);
    if (c.kind == CommandKind::dispatch && c.by_addon) {
      // The add-on's dispatch reads any parameter of its pipeline's layout: each must be set.
      uint64_t layout = 0;
      uint32_t count = 0;
      uint64_t fixed = 0;
      // The pipeline's own layout is what gets checked, not the layout last bound. A handle the
      // device does not know is refused too, including 0 when no pipeline was bound on this list.
      if (!device_->pipeline_layout_of(host::pipeline{params_set_.pipeline}, &layout, &count, &fixed)) {
        fault = "pipeline " + hex_text(params_set_.pipeline) + " is none of the device's";
      } else {
        fault = unset_parameters(params_set_, layout, count, fixed);
      }
      if (!fault.empty()) {
        // The number is read before the append, so it is the index the dispatch is about to get:
        // with three commands already kept, the text says command 3, which is commands()[3].
        fault = "the add-on's dispatch at command " + std::to_string(commands_.size()) + " of list " +
                hex_text(reinterpret_cast<uintptr_t>(this)) + " refused: " + fault;
        c.refused = true;
        unbound_faults_.push_back(fault);
      }
    }
    // A refused dispatch is appended as well, so the indices quoted in fault texts stay valid
    // until the list is cleared.
    commands_.push_back(std::move(c));
  }
  // Reported after the block has released lock_, so the device is not called here with the list
  // still locked; this is why the text lives outside the block.
  if (!fault.empty()) device_->report_dispatch_fault(fault);
}

std::vector<std::string> CommandList::unbound_parameter_faults() const {
  std::lock_guard<std::mutex> g(lock_);
  return unbound_faults_;
}

std::vector<Command> CommandList::commands() const {
  std::lock_guard<std::mutex> g(lock_);
  return commands_;
}

// Positions in this result are not those of commands(), so a command number from a fault text
// cannot index it. Refused dispatches are included.
std::vector<Command> CommandList::addon_commands() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Command> out;
  for (const auto& c : commands_)
    if (c.by_addon) out.push_back(c);
  return out;
}

// The three guarded members are cleared together: leaving params_set_ behind would let a dispatch
// pass on parameters bound before the clear. The count of skipped commands and native_override are
// left alone.
void CommandList::clear_commands() {
  std::lock_guard<std::mutex> g(lock_);
  commands_.clear();
  params_set_ = {};  // a list starts with nothing bound
  unbound_faults_.clear();
}

// Works on the copy that commands() returns, so lock_ is free during the comparison and commands
// recorded meanwhile are not seen.
std::vector<std::string> CommandList::game_state_faults() const {
  std::vector<std::string> faults;
  for (const GameUse& use : game_uses(commands())) {
    std::vector<std::string> d = state_differences(use);
    faults.insert(faults.end(), d.begin(), d.end());
  }
  return faults;
}

namespace {
Command make(CommandKind k, bool by_addon) {
  Command c;
  c.kind = k;
  c.by_addon = by_addon;
  return c;
}

// Shared by the add-on's and the game's pushes, so both are stored in the same form. The
// descriptors are copied out of the caller's array, which need not outlive the call.
Command push_command(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                     const host::descriptor_table_update& u, bool by_addon) {
  Command c = make(CommandKind::push_descriptors, by_addon);
  c.stages = stages;
  c.layout = layout.handle;
  c.param = param;
  c.first = u.binding;
  c.count = u.count;
  c.descriptor_type = u.type;
  // With a null array the count and type are still kept, but ranges and handles stay empty, so
  // readers must not take count as the length of either.
  if (u.descriptors != nullptr) {
    for (uint32_t i = 0; i < u.count; ++i) {
      // The type decides the element type of the untyped array, and so the stride used by [i].
      // Buffer ranges go to ranges and everything else goes to handles, so one command fills only
      // one of the two.
      switch (u.type) {
        case host::descriptor_type::constant_buffer:
        case host::descriptor_type::shader_storage_buffer:
          c.ranges.push_back(static_cast<const host::buffer_range*>(u.descriptors)[i]);
          break;
        case host::descriptor_type::sampler:
          c.handles.push_back(static_cast<const host::sampler*>(u.descriptors)[i].handle);
          break;
        case host::descriptor_type::sampler_with_resource_view:
          // Only the view of the pair is kept: two pushes that differ just in their sampler are
          // recorded alike.
          c.handles.push_back(static_cast<const host::sampler_with_resource_view*>(u.descriptors)[i].view.handle);
          break;
        // Any type without a case above is read as an array of resource views. A descriptor type
        // with another element layout needs its own case.
        default:
          c.handles.push_back(static_cast<const host::resource_view*>(u.descriptors)[i].handle);
          break;
      }
    }
  }
  return c;
}
}  // namespace

void CommandList::barrier(uint32_t count, const host::resource* resources, const uint32_t* old_states,
                          const uint32_t* new_states) {
  Command c = make(CommandKind::barrier, true);
  for (uint32_t i = 0; i < count; ++i) c.handles.push_back(resources[i].handle);
  // Old states go in first as a block, then the new ones. For two resources values is {old0, old1,
  // new0, new1}, so resource i has its new state at values[count + i]; command_text indexes it
  // this way.
  for (uint32_t i = 0; i < count; ++i) c.values.push_back(old_states[i]);
  for (uint32_t i = 0; i < count; ++i) c.values.push_back(new_states[i]);
  c.count = count;
  record(std::move(c));
}

void CommandList::bind_pipeline(uint32_t stages, host::pipeline p) {
  Command c = make(CommandKind::bind_pipeline, true);
  c.stages = stages;
  c.pipeline = p.handle;
  record(std::move(c));
}

void CommandList::push_constants(uint32_t stages, host::pipeline_layout layout, uint32_t param, uint32_t first,
                                 uint32_t count, const void* values) {
  Command c = make(CommandKind::push_constants, true);
  c.stages = stages;
  c.layout = layout.handle;
  c.param = param;
  c.first = first;
  c.count = count;
  const auto* v = static_cast<const uint32_t*>(values);
  // The count is in 32-bit words, not bytes: a count of 4 copies 16 bytes. A null pointer leaves
  // values empty while count keeps the number asked for.
  if (v != nullptr) c.values.assign(v, v + count);
  record(std::move(c));
}

void CommandList::push_descriptors(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                                   const host::descriptor_table_update& update) {
  record(push_command(stages, layout, param, update, true));
}

void CommandList::bind_descriptor_tables(uint32_t stages, host::pipeline_layout layout, uint32_t first, uint32_t count,
                                         const host::descriptor_table* tables) {
  Command c = make(CommandKind::bind_descriptor_tables, true);
  c.stages = stages;
  c.layout = layout.handle;
  c.first = first;
  c.count = count;
  // The tables are read without a null check, so the pointer must be valid for count entries
  // unless count is 0.
  for (uint32_t i = 0; i < count; ++i) c.handles.push_back(tables[i].handle);
  record(std::move(c));
}

void CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
  Command c = make(CommandKind::dispatch, true);
  c.x = x;
  c.y = y;
  c.z = z;
  record(std::move(c));
}

void CommandList::copy_resource(host::resource source, host::resource dest) {
  Command c = make(CommandKind::copy_resource, true);
  c.source = source.handle;
  c.dest = dest.handle;
  record(std::move(c));
}

void CommandList::copy_buffer_region(host::resource source, uint64_t source_offset, host::resource dest,
                                     uint64_t dest_offset, uint64_t size) {
  Command c = make(CommandKind::copy_buffer_region, true);
  c.source = source.handle;
  c.dest = dest.handle;
  c.source_offset = source_offset;
  c.dest_offset = dest_offset;
  c.size = size;
  record(std::move(c));
}

// The filter is not recorded, so copies that differ only in filtering look the same afterwards.
void CommandList::copy_texture_region(host::resource source, uint32_t source_subresource,
                                      const host::subresource_box* source_box, host::resource dest,
                                      uint32_t dest_subresource, const host::subresource_box* dest_box,
                                      host::filter_mode) {
  Command c = make(CommandKind::copy_texture_region, true);
  c.source = source.handle;
  c.dest = dest.handle;
  // For texture copies these two fields hold subresource indices, not byte offsets.
  c.source_offset = source_subresource;
  c.dest_offset = dest_subresource;
  // The flags tell a missing box from one given with default values; the box itself is copied,
  // since the pointer belongs to the caller.
  c.has_source_box = source_box != nullptr;
  c.has_dest_box = dest_box != nullptr;
  if (source_box != nullptr) c.source_box = *source_box;
  if (dest_box != nullptr) c.dest_box = *dest_box;
  record(std::move(c));
}

void CommandList::copy_texture_to_buffer(host::resource source, uint32_t source_subresource,
                                         const host::subresource_box* source_box, host::resource dest,
                                         uint64_t dest_offset, uint32_t row_length, uint32_t slice_height) {
  Command c = make(CommandKind::copy_texture_to_buffer, true);
  c.source = source.handle;
  c.dest = dest.handle;
  c.source_offset = source_subresource;
  c.dest_offset = dest_offset;
  c.has_source_box = source_box != nullptr;
  if (source_box != nullptr) c.source_box = *source_box;
  c.x = row_length;
  c.y = slice_height;
  record(std::move(c));
}

void CommandList::begin_debug_event(const char* label, const float color[4]) {
  Command c = make(CommandKind::begin_debug_event, true);
  // The null case is handled first because assigning a null char pointer to a std::string is
  // undefined behaviour.
  c.label = label == nullptr ? "" : label;
  // Only whether a colour was given is kept, not its components.
  c.has_color = color != nullptr;
  record(std::move(c));
}

void CommandList::end_debug_event() { record(make(CommandKind::end_debug_event, true)); }

void CommandList::end_query(uint64_t heap, uint32_t index) {
  Command c = make(CommandKind::end_query, true);
  c.source = heap;
  c.first = index;
  record(std::move(c));
  // Takes effect at recording time, not when the queue executes the list, and outside lock_, since
  // record has already returned.
  device_->write_timestamp(heap, index);
}

void CommandList::resolve_query_data(uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                                     uint64_t dest_offset) {
  Command c = make(CommandKind::resolve_query_data, true);
  c.source = heap;
  c.first = first;
  c.count = count;
  c.dest = dest.handle;
  c.dest_offset = dest_offset;
  record(std::move(c));
  // Also runs at once, so the queries it covers must have been recorded before this call for their
  // times to be there.
  device_->resolve_timestamps(heap, first, count, dest, dest_offset);
}

// ---- Game side ----

void CommandList::game_reset() {
  // Cleared before the event fires, so commands a handler records in response to the reset survive
  // as the start of the new history.
  clear_commands();
  host_->fire<host::event::reset_command_list>(static_cast<host::command_list*>(this));
}

void CommandList::game_barrier(host::resource res, uint32_t old_state, uint32_t new_state) {
  host_->fire<host::event::barrier>(static_cast<host::command_list*>(this), 1u, &res, &old_state, &new_state);
  Command c = make(CommandKind::barrier, false);
  // A barrier of one resource gives values {old, new}, the same layout that barrier builds for a
  // count of 1.
  c.handles = {res.handle};
  c.values = {old_state, new_state};
  c.count = 1;
  record(std::move(c));
}

void CommandList::game_bind_pipeline(uint32_t stages, host::pipeline p) {
  host_->fire<host::event::bind_pipeline>(static_cast<host::command_list*>(this), stages, p);
  Command c = make(CommandKind::bind_pipeline, false);
  c.stages = stages;
  c.pipeline = p.handle;
  record(std::move(c));
}

void CommandList::game_push_constants(uint32_t stages, host::pipeline_layout layout, uint32_t param, uint32_t first,
                                      uint32_t count, const void* values) {
  host_->fire<host::event::push_constants>(static_cast<host::command_list*>(this), stages, layout, param, first, count,
                                           values);
  Command c = make(CommandKind::push_constants, false);
  c.stages = stages;
  c.layout = layout.handle;
  c.param = param;
  c.first = first;
  c.count = count;
  const auto* v = static_cast<const uint32_t*>(values);
  if (v != nullptr) c.values.assign(v, v + count);
  record(std::move(c));
}

void CommandList::game_push_descriptors(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                                        const host::descriptor_table_update& update) {
  host_->fire<host::event::push_descriptors>(static_cast<host::command_list*>(this), stages, layout, param,
                                             std::cref(update));
  // Reads the update only after the handlers have run, while the caller's descriptors are still
  // valid.
  record(push_command(stages, layout, param, update, false));
}

// Wraps one range as an update of a single descriptor. The pointer to the by-value parameter is
// good only during this call, which suffices because push_command copies the range.
void CommandList::game_push_cbv(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                                host::buffer_range range) {
  host::descriptor_table_update u;
  u.count = 1;
  u.type = host::descriptor_type::constant_buffer;
  u.descriptors = &range;
  game_push_descriptors(stages, layout, param, u);
}

void CommandList::game_bind_descriptor_tables(uint32_t stages, host::pipeline_layout layout, uint32_t first,
                                              uint32_t count, const host::descriptor_table* tables) {
  host_->fire<host::event::bind_descriptor_tables>(static_cast<host::command_list*>(this), stages, layout, first, count,
                                                   tables);
  Command c = make(CommandKind::bind_descriptor_tables, false);
  c.stages = stages;
  c.layout = layout.handle;
  c.first = first;
  c.count = count;
  for (uint32_t i = 0; i < count; ++i) c.handles.push_back(tables[i].handle);
  record(std::move(c));
}

void CommandList::game_bind_render_targets(uint32_t count, const host::resource_view* rtvs, host::resource_view dsv) {
  host_->fire<host::event::bind_render_targets_and_depth_stencil>(static_cast<host::command_list*>(this), count, rtvs,
                                                                  dsv);
  Command c = make(CommandKind::bind_render_targets, false);
  for (uint32_t i = 0; i < count; ++i) c.handles.push_back(rtvs[i].handle);
  // The depth view is stored in dest, next to the colour views in handles; 0 means no depth
  // target.
  c.dest = dsv.handle;
  record(std::move(c));
}

void CommandList::game_begin_render_pass(uint32_t count, const host::resource_view* rtvs, host::resource_view dsv) {
  // The event wants descriptions rather than bare views, so temporary ones are built here. They
  // die with this call, and handlers must not keep the pointers. A depth view of 0 reaches them as
  // a null pointer.
  std::vector<host::render_pass_render_target_desc> targets(count);
  for (uint32_t i = 0; i < count; ++i) targets[i].view = rtvs[i];
  host::render_pass_depth_stencil_desc ds;
  ds.view = dsv;
  host_->fire<host::event::begin_render_pass>(
      static_cast<host::command_list*>(this), count,
      static_cast<const host::render_pass_render_target_desc*>(targets.data()),
      static_cast<const host::render_pass_depth_stencil_desc*>(dsv.handle != 0 ? &ds : nullptr));
  Command c = make(CommandKind::begin_render_pass, false);
  for (uint32_t i = 0; i < count; ++i) c.handles.push_back(rtvs[i].handle);
  c.dest = dsv.handle;
  record(std::move(c));
}

void CommandList::game_bind_viewport(float x, float y, float width, float height) {
  host::viewport vp;
  vp.x = x;
  vp.y = y;
  vp.width = width;
  vp.height = height;
  host_->fire<host::event::bind_viewports>(static_cast<host::command_list*>(this), 0u, 1u,
                                           static_cast<const host::viewport*>(&vp));
  // The rectangle goes to the handlers only; the history shows that a viewport was bound, not
  // which one.
  record(make(CommandKind::bind_viewports, false));
}

void CommandList::game_draw(uint32_t vertices) {
  // A true result means a handler asked to skip the draw: it is counted and leaves no command.
  // Commands the handler recorded itself stay in the list.
  if (host_->fire<host::event::draw>(static_cast<host::command_list*>(this), vertices, 1u, 0u, 0u)) {
    skipped_.fetch_add(1);
    return;
  }
  Command c = make(CommandKind::draw, false);
  c.x = vertices;
  record(std::move(c));
}

void CommandList::game_draw_indexed(uint32_t indices) {
  if (host_->fire<host::event::draw_indexed>(static_cast<host::command_list*>(this), indices, 1u, 0u, 0, 0u)) {
    skipped_.fetch_add(1);
    return;
  }
  Command c = make(CommandKind::draw_indexed, false);
  c.x = indices;
  record(std::move(c));
}

void CommandList::game_dispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (host_->fire<host::event::dispatch>(static_cast<host::command_list*>(this), x, y, z)) {
    skipped_.fetch_add(1);
    return;
  }
  // Recorded with by_addon false, so record does not check its parameters or refuse it.
  Command c = make(CommandKind::dispatch, false);
  c.x = x;
  c.y = y;
  c.z = z;
  record(std::move(c));
}

void CommandList::game_dispatch_indirect(host::resource buffer) {
  host_->fire<host::event::draw_or_dispatch_indirect>(static_cast<host::command_list*>(this),
                                                      host::indirect_command::dispatch, buffer, uint64_t{0}, 1u, 0u);
}

void CommandList::game_copy_resource(host::resource source, host::resource dest) {
  if (host_->fire<host::event::copy_resource>(static_cast<host::command_list*>(this), source, dest)) {
    skipped_.fetch_add(1);
    return;
  }
  Command c = make(CommandKind::copy_resource, false);
  c.source = source.handle;
  c.dest = dest.handle;
  record(std::move(c));
}

void CommandList::game_copy_texture_region(host::resource source, host::resource dest) {
  if (host_->fire<host::event::copy_texture_region>(
          static_cast<host::command_list*>(this), source, 0u, static_cast<const host::subresource_box*>(nullptr), dest,
          0u, static_cast<const host::subresource_box*>(nullptr), host::filter_mode::min_mag_mip_point)) {
    skipped_.fetch_add(1);
    return;
  }
  // Subresources and boxes keep their defaults, 0 and none, which matches what the event was
  // given.
  Command c = make(CommandKind::copy_texture_region, false);
  c.source = source.handle;
  c.dest = dest.handle;
  record(std::move(c));
}

host::device* CommandQueue::get_device() { return device_; }

// The order matters: handlers come first, and commands() is copied only after them, so commands
// they add to the list now are part of what the GPU backend runs. Without that backend gpu() is
// null and the step is passed over.
void CommandQueue::game_execute(CommandList* list) {
  host_->fire<host::event::execute_command_list>(static_cast<host::command_queue*>(this),
                                                 static_cast<host::command_list*>(list));
  // On the GPU backend the list then runs, after the handlers (which may still rewrite the
  // constants it reads), and is done when this returns.
  if (GpuDevice* gpu = device_->gpu()) gpu->execute(list->commands());
#ifdef _WIN32
  list->native_com().execute();  // a real list runs on the real queue, after the handlers
#endif
}

}  // namespace sim
