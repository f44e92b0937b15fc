#include "capture/capture_recorder.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "capture/capture_resources.hpp"
#include "capture/capture_state.hpp"
#include "capture/capture_text.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {

CaptureList& list_record_capture_locked(CaptureModule& c, const host::command_list* list) {
  return c.lists.try_emplace(list_key(list)).first->second;
}

void close_run_capture_locked(CaptureList& list) {
  if (list.pending_kind == no_run) return;
  const char* kind = list.pending_kind == draw_run       ? "draw"
                     : list.pending_kind == dispatch_run ? "dispatch"
                                                         : "dispatch rays";
  append_line(&list.text, "  %s x%u (last %s)\n", kind, list.pending_count, list.pending_last);
  list.pending_kind = no_run;
  list.pending_count = 0;
}

namespace {

// ---- Describing a call and counting runs ------------------------------------------------------
// Contract: the caller holds the capture lock; the pipelines lock is taken inside, briefly.

// The PIPE line, whether the call's constant buffers are dumped, and the resource lines.
void describe_call_capture_locked(CaptureModule& c, host::command_list* cmd, CaptureList& list, int bind_point,
                                  uint32_t kind) {
  BindPoint& p = list.points[bind_point];
  tracking::PipelineShaders s;
  if (!tracking::shaders_of(host::pipeline{p.pipeline}, &s))
    append_line(&list.text, " PIPE unknown %llx (%s)\n", static_cast<unsigned long long>(p.pipeline),
                bind_point == compute ? "compute" : "graphics");
  else if (bind_point == compute)
    append_line(&list.text, " PIPE cs=%08X\n", s.cs);
  else
    append_line(&list.text, " PIPE vs=%08X ps=%08X%s\n", s.vs, s.ps, s.gs != 0 || s.hs != 0 ? " (+gs/hs)" : "");

  bool with_contents = false;
  if (kind == rays_run) {
    with_contents = true;
  } else if (kind == dispatch_run) {
    with_contents = s.cs != 0 && c.compute_shaders_seen.insert(s.cs).second;
  } else if (list.in_shadow_map && list.cascade < 32 && (c.cascades_drawn & (1u << list.cascade)) == 0) {
    c.cascades_drawn |= 1u << list.cascade;
    with_contents = true;
    append_line(&list.text, "   (first draw into sun shadow map cascade %u)\n", list.cascade);
  }
  write_resource_lines_capture_locked(c, cmd->get_device(), list, bind_point, with_contents);
  p.dirty = false;
}

void set_pending_last(CaptureList& list, const Piece& description) {
  const size_t n = std::min(description.size(), sizeof(list.pending_last) - 1);
  std::memcpy(list.pending_last, description.c_str(), n);
  list.pending_last[n] = '\0';
}

// A draw, dispatch or indirect call: it joins the open run unless its bind point changed or the
// kind differs; a changed bind point is described before the new run starts.
void run_step(host::command_list* cmd, int bind_point, uint32_t kind, const Piece& description) {
  CaptureModule& c = capture_state();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  CaptureList& list = list_record_capture_locked(c, cmd);
  BindPoint& p = list.points[bind_point];
  if (p.dirty || kind != list.pending_kind) {
    close_run_capture_locked(list);
    if (p.dirty) describe_call_capture_locked(c, cmd, list, bind_point, kind);
  }
  ++list.pending_count;
  list.pending_kind = kind;
  set_pending_last(list, description);
}

// The bind point of a table binding or push: compute when the stages include the compute stage.
int bind_point_of_stages(uint32_t stages) { return (stages & host::stage::compute) != 0 ? compute : graphics; }

// A binding or push under another layout than the bind point's: what was bound under the old
// one no longer applies.
void take_layout_capture_locked(BindPoint& p, host::pipeline_layout layout) {
  if (p.layout == layout.handle) return;
  p.tables.clear();
  p.root_texts.clear();
  p.root_buffers.clear();
  p.layout = layout.handle;
}

// A line of its own (clears, copies, builds): the open run is closed, then write(c, list, device)
// appends the line, all under the capture lock.
template <typename Write>
void other_line(host::command_list* cmd, Write write) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  CaptureList& list = list_record_capture_locked(c, cmd);
  close_run_capture_locked(list);
  write(c, list, cmd->get_device());
}

// The targets of a binding or render pass. `view_of(i)` gives render target i.
template <typename ViewOf>
void targets(host::command_list* cmd, uint32_t count, ViewOf view_of, host::resource_view depth) {
  other_line(cmd, [&](CaptureModule& c, CaptureList& list, host::device* device) {
    append_line(&list.text, "TARGETS\n");
    for (uint32_t i = 0; i < count; ++i)
      append_line(&list.text, "  RT%u %s\n", i, describe_view_capture_locked(c, device, view_of(i)).c_str());
    list.in_shadow_map = false;
    if (depth.handle != 0) {
      append_line(&list.text, "  DS %s\n", describe_view_capture_locked(c, device, depth).c_str());
      const host::resource res = device->resource_of(depth);
      if (res.handle != 0 && has_sun_shadow_map_shape(device->resource_desc_of(res))) {
        list.in_shadow_map = true;
        list.cascade = device->view_desc_of(depth).texture.first_layer;
      }
    }
    list.points[graphics].dirty = true;
  });
}

// A copy line: "COPY a -> b", or with subresources "COPY REGION a subN -> b subM".
void copy_line(host::command_list* cmd, host::resource source, host::resource dest, const uint32_t* subresources) {
  other_line(cmd, [&](CaptureModule& c, CaptureList& list, host::device* device) {
    const Piece from = describe_resource_capture_locked(c, device, source);
    const Piece to = describe_resource_capture_locked(c, device, dest);
    if (subresources == nullptr)
      append_line(&list.text, "COPY %s -> %s\n", from.c_str(), to.c_str());
    else
      append_line(&list.text, "COPY REGION %s sub%u -> %s sub%u\n", from.c_str(), subresources[0], to.c_str(),
                  subresources[1]);
  });
}

}  // namespace

// ---- List lifetime -----------------------------------------------------------------------------

void on_reset_command_list(host::command_list* cmd) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  auto it = c.lists.find(list_key(cmd));
  if (it == c.lists.end()) return;                // a record made now would be just as empty
  std::string text = std::move(it->second.text);  // its memory serves the list's next lines
  text.clear();
  it->second = CaptureList{};
  it->second.text = std::move(text);
}

void on_destroy_command_list(host::command_list* cmd) {
  // In every state: a record must never outlive its list (the handle may be reused).
  CaptureModule& c = capture_state();
  std::lock_guard<std::mutex> guard(c.lock);
  c.lists.erase(list_key(cmd));
}

// ---- Bindings ----------------------------------------------------------------------------------

void on_bind_pipeline(host::command_list* cmd, uint32_t stages, host::pipeline pipeline) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  const bool compute_stage = (stages & host::pipeline_stage::compute_shader) != 0;
  const bool pixel_stage = (stages & host::pipeline_stage::pixel_shader) != 0;
  int point = graphics;
  if (compute_stage && !pixel_stage)
    point = compute;
  else if (compute_stage && tracking::compute_shader_of(pipeline) != 0)
    point = compute;
  BindPoint& p = list_record_capture_locked(c, cmd).points[point];
  p.pipeline = pipeline.handle;
  p.dirty = true;
}

void on_bind_descriptor_tables(host::command_list* cmd, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  BindPoint& p = list_record_capture_locked(c, cmd).points[bind_point_of_stages(stages)];
  take_layout_capture_locked(p, layout);
  const size_t end = size_t{first} + count;
  if (p.tables.size() < end) p.tables.resize(end, 0);
  for (uint32_t i = 0; tables != nullptr && i < count; ++i) p.tables[first + i] = tables[i].handle;
  p.dirty = true;
}

void on_push_descriptors(host::command_list* cmd, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return;
  BindPoint& p = list_record_capture_locked(c, cmd).points[bind_point_of_stages(stages)];
  take_layout_capture_locked(p, layout);
  if (p.root_texts.size() <= param) p.root_texts.resize(size_t{param} + 1);
  if (p.root_buffers.size() <= param) p.root_buffers.resize(size_t{param} + 1, no_buffer);
  p.root_buffers[param] = no_buffer;
  uint32_t reg = 0, space = 0;
  if (!tracking::first_range_of(layout, param, &reg, &space)) reg = space = 0;
  const Piece text = describe_push_capture_locked(c, cmd->get_device(), reg, space, update, &p.root_buffers[param]);
  p.root_texts[param].assign(text.c_str(), text.size());
  p.dirty = true;
}

void on_bind_render_targets_and_depth_stencil(host::command_list* cmd, uint32_t count, const host::resource_view* rtvs,
                                              host::resource_view dsv) {
  if (rtvs == nullptr) count = 0;
  targets(
      cmd, count, [rtvs](uint32_t i) { return rtvs[i]; }, dsv);
}

void on_begin_render_pass(host::command_list* cmd, uint32_t count, const host::render_pass_render_target_desc* rts,
                          const host::render_pass_depth_stencil_desc* ds) {
  if (rts == nullptr) count = 0;
  targets(
      cmd, count, [rts](uint32_t i) { return rts[i].view; }, ds != nullptr ? ds->view : host::resource_view{});
}

// ---- Draws and dispatches ----------------------------------------------------------------------

bool on_draw(host::command_list* cmd, uint32_t vertex_count, uint32_t instance_count, uint32_t, uint32_t) {
  if (!capturing(capture_state())) return false;
  Piece d;
  d.format("%u verts, %u inst", vertex_count, instance_count);
  run_step(cmd, graphics, draw_run, d);
  return false;
}

bool on_draw_indexed(host::command_list* cmd, uint32_t index_count, uint32_t instance_count, uint32_t, int32_t,
                     uint32_t) {
  if (!capturing(capture_state())) return false;
  Piece d;
  d.format("%u idx, %u inst", index_count, instance_count);
  run_step(cmd, graphics, draw_run, d);
  return false;
}

bool on_dispatch(host::command_list* cmd, uint32_t x, uint32_t y, uint32_t z) {
  if (!capturing(capture_state())) return false;
  Piece d;
  d.format("%u,%u,%u groups", x, y, z);
  run_step(cmd, compute, dispatch_run, d);
  return false;
}

bool on_draw_or_dispatch_indirect(host::command_list* cmd, host::indirect_command type, host::resource, uint64_t,
                                  uint32_t draw_count, uint32_t) {
  if (!capturing(capture_state())) return false;
  Piece d;
  d.format("indirect type %d x%u", static_cast<int>(type), draw_count);
  if (type == host::indirect_command::dispatch)
    run_step(cmd, compute, dispatch_run, d);
  else
    run_step(cmd, graphics, draw_run, d);
  return false;
}

bool on_dispatch_rays(host::command_list* cmd, host::resource, uint64_t, uint64_t, host::resource, uint64_t, uint64_t,
                      uint64_t, host::resource, uint64_t, uint64_t, uint64_t, host::resource, uint64_t, uint64_t,
                      uint64_t, uint32_t width, uint32_t height, uint32_t depth) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return false;
  Piece d;
  d.format("%ux%ux%u rays", width, height, depth);
  std::lock_guard<std::mutex> guard(c.lock);
  if (!capturing(c)) return false;
  // A ray dispatch never joins a run: each one is described with its constant buffers.
  CaptureList& list = list_record_capture_locked(c, cmd);
  close_run_capture_locked(list);
  list.points[compute].dirty = true;
  describe_call_capture_locked(c, cmd, list, compute, rays_run);
  list.pending_kind = rays_run;
  list.pending_count = 1;
  set_pending_last(list, d);
  return false;
}

// ---- Clears, copies, builds --------------------------------------------------------------------

bool on_clear_depth_stencil_view(host::command_list* cmd, host::resource_view dsv, const float* depth, const uint8_t*,
                                 uint32_t, const host::rect*) {
  other_line(cmd, [&](CaptureModule& c, CaptureList& list, host::device* device) {
    Piece value("-");
    if (depth != nullptr) value.format("%f", static_cast<double>(*depth));
    append_line(&list.text, "CLEAR DS %s depth %s\n", describe_view_capture_locked(c, device, dsv).c_str(),
                value.c_str());
  });
  return false;
}

bool on_clear_render_target_view(host::command_list* cmd, host::resource_view rtv, const float color[4], uint32_t,
                                 const host::rect*) {
  other_line(cmd, [&](CaptureModule& c, CaptureList& list, host::device* device) {
    const float none[4] = {0, 0, 0, 0};
    const float* v = color != nullptr ? color : none;
    append_line(&list.text, "CLEAR RT %s (%g %g %g %g)\n", describe_view_capture_locked(c, device, rtv).c_str(),
                static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                static_cast<double>(v[3]));
  });
  return false;
}

bool on_copy_resource(host::command_list* cmd, host::resource source, host::resource dest) {
  copy_line(cmd, source, dest, nullptr);
  return false;
}

bool on_copy_texture_region(host::command_list* cmd, host::resource source, uint32_t source_subresource,
                            const host::subresource_box*, host::resource dest, uint32_t dest_subresource,
                            const host::subresource_box*, host::filter_mode) {
  const uint32_t subresources[2] = {source_subresource, dest_subresource};
  copy_line(cmd, source, dest, subresources);
  return false;
}

bool on_build_acceleration_structure(host::command_list* cmd, host::acceleration_structure_type type,
                                     host::acceleration_structure_build_flags, uint32_t input_count,
                                     const host::acceleration_structure_build_input*, host::resource, uint64_t,
                                     host::resource_view, host::resource_view dest,
                                     host::acceleration_structure_build_mode mode) {
  other_line(cmd, [&](CaptureModule& c, CaptureList& list, host::device* device) {
    append_line(&list.text, "BUILD AS %s inputs %u mode %d -> %s\n",
                type == host::acceleration_structure_type::top_level ? "TLAS" : "BLAS", input_count,
                static_cast<int>(mode), describe_view_capture_locked(c, device, dest).c_str());
  });
  return false;
}

}  // namespace capture
