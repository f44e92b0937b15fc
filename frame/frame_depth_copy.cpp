#include "frame/frame_depth_copy.hpp"

#include <cstdio>

#include "base/base_host.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_queries.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

bool same_texture(const host::resource_desc& a, const host::resource_desc& b) {
  return a.texture.width == b.texture.width && a.texture.height == b.texture.height &&
         a.texture.format == b.texture.format;
}

// One single-layer copy texture (resting in the shader-resource state) and its 2D view. On failure
// nothing is left behind.
bool make_copy(host::device* device, uint32_t width, uint32_t height, uint32_t copy_format, uint32_t view_format,
               host::resource* resource, host::resource_view* view) {
  host::resource_desc d;
  d.type = host::resource_type::texture_2d;
  d.texture = {width, height, 1, 1, copy_format, 1};
  d.heap = host::memory_heap::gpu_only;
  d.usage = host::usage::shader_resource | host::usage::copy_dest;
  host::resource r;
  if (!device->create_resource(d, nullptr, host::usage::shader_resource, &r, nullptr) || r.handle == 0) return false;
  host::resource_view_desc vd;
  vd.type = host::resource_view_type::texture_2d;
  vd.format = view_format;
  vd.texture = {0, 1, 0, 1};  // one level, one layer (the host's default is all of them)
  host::resource_view v;
  if (!device->create_resource_view(r, host::usage::shader_resource, vd, &v) || v.handle == 0) {
    // Never recorded into any list: safe to destroy at once.
    device->destroy_resource(r);
    return false;
  }
  *resource = r;
  *view = v;
  return true;
}

void destroy_copy(host::device* device, host::resource& resource, host::resource_view& view) {
  if (view.handle != 0) device->destroy_resource_view(view);
  if (resource.handle != 0) device->destroy_resource(resource);
  view = {};
  resource = {};
}

bool copy_handler(host::command_list* list, host::resource source) {
  FrameModule& f = frame_state();
  // The shadow-debug feed uses the copy too, also while the light is off.
  if (!settings::settings().Enabled && !frame_state().hooks.shadow_debug_view->get()) return false;
  if (source.handle == 0 || source.handle != f.main_depth.load()) return false;
  host::device* device = list->get_device();
  if (device == nullptr) return false;
  DepthCopyState& d = f.depth_copy;
  std::lock_guard<std::mutex> lock(d.lock);
  const host::resource_desc desc = device->resource_desc_of(source);
  if (EnsureDepthCopy_depth_copy_locked(device, desc)) {
    const uint32_t sr = host::usage::shader_resource, cd = host::usage::copy_dest;
    list->barrier(1, &d.depth_copy, &sr, &cd);
    list->copy_resource(source, d.depth_copy);
    list->barrier(1, &d.depth_copy, &cd, &sr);
    d.depth_copy_frame = f.frame_number.load();
  }
  return false;
}

}  // namespace

bool depth_copy_formats(uint32_t depth_format, uint32_t* copy_format, uint32_t* view_format) {
  switch (depth_read_format(depth_format)) {
    case 21:
      *copy_format = 19;
      *view_format = 21;
      return true;
    case 41:
      *copy_format = 39;
      *view_format = 41;
      return true;
    case 46:
      *copy_format = 44;
      *view_format = 46;
      return true;
    case 56:
      *copy_format = 53;
      *view_format = 56;
      return true;
    default:
      return false;
  }
}

// ---- Handlers -----------------------------------------------------------------------------

bool on_copy_resource(host::command_list* list, host::resource source, host::resource) {
  return copy_handler(list, source);
}

bool on_copy_texture_region(host::command_list* list, host::resource source, uint32_t, const host::subresource_box*,
                            host::resource, uint32_t, const host::subresource_box*, host::filter_mode) {
  return copy_handler(list, source);
}

// ---- The copies ---------------------------------------------------------------------------

void RetireCopy_depth_copy_locked(host::resource& resource, host::resource_view& view) {
  if (resource.handle != 0 || view.handle != 0)
    frame_state().depth_copy.retired.push_back({frame_state().frame_number.load(), resource, view});
  resource = {};
  view = {};
}

bool EnsureDepthCopy_depth_copy_locked(host::device* device, const host::resource_desc& desc) {
  DepthCopyState& d = frame_state().depth_copy;
  if (d.depth_copy.handle != 0 && same_texture(d.depth_copy_desc, desc)) return true;
  if (d.depth_copy.handle != 0 || d.depth_copy_view.handle != 0)
    RetireCopy_depth_copy_locked(d.depth_copy, d.depth_copy_view);
  d.depth_copy_desc = host::resource_desc{};
  uint32_t copy_format = 0, view_format = 0;
  if (!depth_copy_formats(desc.texture.format, &copy_format, &view_format)) return false;
  d.depth_copy_failed = !make_copy(device, desc.texture.width, desc.texture.height, copy_format, view_format,
                                   &d.depth_copy, &d.depth_copy_view);
  if (d.depth_copy_failed) return false;
  d.depth_copy_desc = desc;
  char line[96];
  std::snprintf(line, sizeof(line), "Sunweft: depth copy made for %ux%u, format %u", desc.texture.width,
                desc.texture.height, desc.texture.format);
  base::log_info(line);
  return true;
}

bool EnsureCascadeCopies_depth_copy_locked(host::device* device, const host::resource_desc& desc) {
  DepthCopyState& d = frame_state().depth_copy;
  if (d.cascade_copies[0].resource.handle != 0 && same_texture(d.cascade_copies_desc, desc)) return true;
  for (CascadeCopy& c : d.cascade_copies) RetireCopy_depth_copy_locked(c.resource, c.view);
  d.cascade_copies_desc = host::resource_desc{};
  uint32_t copy_format = 0, view_format = 0;
  if (!depth_copy_formats(desc.texture.format, &copy_format, &view_format)) return false;
  for (int i = 0; i < 4; ++i) {
    CascadeCopy& c = d.cascade_copies[i];
    if (!make_copy(device, desc.texture.width, desc.texture.height, copy_format, view_format, &c.resource, &c.view)) {
      for (int k = 0; k < i; ++k) destroy_copy(device, d.cascade_copies[k].resource, d.cascade_copies[k].view);
      return false;
    }
  }
  d.cascade_copies_desc = desc;
  return true;
}

void sweep_retired_copies_depth_copy_locked(host::device* device) {
  DepthCopyState& d = frame_state().depth_copy;
  const uint64_t n = frame_state().frame_number.load();
  size_t kept = 0;
  for (size_t i = 0; i < d.retired.size(); ++i) {
    RetiredCopy& r = d.retired[i];
    if (n - r.frame > 16) {
      destroy_copy(device, r.resource, r.view);
    } else {
      d.retired[kept++] = r;
    }
  }
  d.retired.resize(kept);
}

void ReleaseCopies(host::device* device) {
  DepthCopyState& d = frame_state().depth_copy;
  std::lock_guard<std::mutex> lock(d.lock);
  if (device == nullptr) return;
  for (CascadeCopy& c : d.cascade_copies) destroy_copy(device, c.resource, c.view);
  destroy_copy(device, d.depth_copy, d.depth_copy_view);
  d.cascade_copies_desc = host::resource_desc{};
  d.depth_copy_desc = host::resource_desc{};
  for (RetiredCopy& r : d.retired) destroy_copy(device, r.resource, r.view);
  d.retired.clear();
}

LockedCopies lock_copies() {
  DepthCopyState& d = frame_state().depth_copy;
  return LockedCopies{std::unique_lock<std::mutex>(d.lock), d};
}

}  // namespace frame
