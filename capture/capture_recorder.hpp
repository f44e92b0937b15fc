// The capture recorder: while a capture runs (warm-up or recording), what the game records into
// each command list becomes lines of that list's record: pipelines, targets, runs of draws and
// dispatches with the resources bound to them, clears, copies and acceleration-structure builds.
//
// Contract:
// - Every handler but on_destroy_command_list is a Recorder part of its event's row
//   (core/core_events.cpp): while no capture runs, one read of the capture state and no call.
//   During a capture the handler takes the capture lock for its whole work and tests the state
//   again under it (a capture that ended while it waited gets no record).
// - The host's device is asked for descriptions and mappings with the capture lock held; those
//   calls never come back into the add-on.
// - Handlers never ask the host to skip the game's call; what one throws stays in its row's
//   boundary.
#pragma once

#include <cstdint>

#include "base/base_event_rows.hpp"
#include "capture/capture_state.hpp"
#include "platform/host_api.hpp"

namespace capture {

// A recording handler as a part of an event row: timed under "capture", and gated by the capture
// state. While no capture runs and timing is off (the usual case) the row leaves it out, for one
// read of the capture state; otherwise it runs in the capture's timer and tests the state again
// first, under the capture lock.
template <auto Fn, base::PartName Name>
using Recorder = base::Part<Fn, base::Category::capture, Name, capturing_now>;

// The list's record, created empty on first use. The caller holds the capture lock.
CaptureList& list_record_capture_locked(CaptureModule& c, const host::command_list* list);
// Appends the open run's line to the list's text and closes the run.
void close_run_capture_locked(CaptureList& list);

void on_reset_command_list(host::command_list* list);
void on_destroy_command_list(host::command_list* list);
void on_bind_pipeline(host::command_list* list, uint32_t stages, host::pipeline pipeline);
void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables);
void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update);
void on_bind_render_targets_and_depth_stencil(host::command_list* list, uint32_t count, const host::resource_view* rtvs,
                                              host::resource_view dsv);
void on_begin_render_pass(host::command_list* list, uint32_t count, const host::render_pass_render_target_desc* rts,
                          const host::render_pass_depth_stencil_desc* ds);
bool on_draw(host::command_list* list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
             uint32_t first_instance);
bool on_draw_indexed(host::command_list* list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance);
bool on_dispatch(host::command_list* list, uint32_t x, uint32_t y, uint32_t z);
bool on_draw_or_dispatch_indirect(host::command_list* list, host::indirect_command type, host::resource buffer,
                                  uint64_t offset, uint32_t draw_count, uint32_t stride);
bool on_dispatch_rays(host::command_list* list, host::resource raygen, uint64_t raygen_offset, uint64_t raygen_size,
                      host::resource miss, uint64_t miss_offset, uint64_t miss_size, uint64_t miss_stride,
                      host::resource hit_group, uint64_t hit_group_offset, uint64_t hit_group_size,
                      uint64_t hit_group_stride, host::resource callable, uint64_t callable_offset,
                      uint64_t callable_size, uint64_t callable_stride, uint32_t width, uint32_t height,
                      uint32_t depth);
bool on_build_acceleration_structure(host::command_list* list, host::acceleration_structure_type type,
                                     host::acceleration_structure_build_flags flags, uint32_t input_count,
                                     const host::acceleration_structure_build_input* inputs, host::resource scratch,
                                     uint64_t scratch_offset, host::resource_view source, host::resource_view dest,
                                     host::acceleration_structure_build_mode mode);
bool on_clear_depth_stencil_view(host::command_list* list, host::resource_view dsv, const float* depth,
                                 const uint8_t* stencil, uint32_t rect_count, const host::rect* rects);
bool on_clear_render_target_view(host::command_list* list, host::resource_view rtv, const float color[4],
                                 uint32_t rect_count, const host::rect* rects);
bool on_copy_resource(host::command_list* list, host::resource source, host::resource dest);
bool on_copy_texture_region(host::command_list* list, host::resource source, uint32_t source_subresource,
                            const host::subresource_box* source_box, host::resource dest, uint32_t dest_subresource,
                            const host::subresource_box* dest_box, host::filter_mode filter);

}  // namespace capture
