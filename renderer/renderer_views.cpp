#include "renderer/renderer_views.hpp"

#include <utility>

#include "renderer/renderer_state.hpp"

namespace renderer {
namespace {

std::unordered_map<uint64_t, uint64_t>& cache_of(ViewCaches& v, ViewCache cache) {
  return cache == ViewCache::image ? v.image_views : v.input_views;
}

// Destroys the view of `resource` in `cache`, if there is one, and erases the entry.
void drop_from(host::device* device, std::unordered_map<uint64_t, uint64_t>& cache, uint64_t resource) {
  auto it = cache.find(resource);
  if (it == cache.end()) return;
  device->destroy_resource_view(host::resource_view{it->second});
  cache.erase(it);
}

// R16 and R32 float, with their typeless formats read as float.
bool float_shadow_format(uint32_t format, uint32_t* view_format) {
  if (format == host::fmt::r16_typeless) format = host::fmt::r16_float;
  if (format == host::fmt::r32_typeless) format = host::fmt::r32_float;
  if (format != host::fmt::r16_float && format != host::fmt::r32_float) return false;
  *view_format = format;
  return true;
}

}  // namespace

host::resource_view CachedView_renderer_locked(host::device* device, ViewCache cache, host::resource resource,
                                               uint32_t usage, const host::resource_view_desc& desc) {
  ViewCaches& v = renderer_state().views;
  auto& views = cache_of(v, cache);
  if (auto it = views.find(resource.handle); it != views.end()) return host::resource_view{it->second};
  host::resource_view view;
  if (!device->create_resource_view(resource, usage, desc, &view) || view.handle == 0) return {};
  views.emplace(resource.handle, view.handle);
  std::lock_guard<std::mutex> guard(v.lock);
  v.viewed.insert(resource.handle);
  return view;
}

void ForgetResource(host::resource resource) {
  ViewCaches& v = renderer_state().views;
  std::lock_guard<std::mutex> guard(v.lock);
  if (v.viewed.erase(resource.handle) != 0) v.dropped.push_back(resource.handle);
}

void DropViewsOfDestroyed_renderer_locked(host::device* device) {
  ViewCaches& v = renderer_state().views;
  {
    std::lock_guard<std::mutex> guard(v.lock);
    if (v.dropped.empty()) return;
    std::swap(v.dropped, v.dropping);  // both keep their memory for the next time
  }
  // The views are destroyed outside the views lock: the destroy-resource handler never waits for
  // the host here.
  for (uint64_t resource : v.dropping) {
    drop_from(device, v.image_views, resource);
    drop_from(device, v.input_views, resource);
  }
  v.dropping.clear();
}

void destroy_all_views_renderer_locked(host::device* device) {
  ViewCaches& v = renderer_state().views;
  for (auto* cache : {&v.image_views, &v.input_views}) {
    for (const auto& [resource, view] : *cache) device->destroy_resource_view(host::resource_view{view});
    cache->clear();
  }
  std::lock_guard<std::mutex> guard(v.lock);
  v.viewed.clear();
  v.dropped.clear();
}

bool shadow_map_view_format(uint32_t format, uint32_t* view_format) {
  using namespace host::fmt;
  switch (format) {
    case r32g8x24_typeless:
    case d32_float_s8x24_uint:
    case r32_float_x8x24_typeless:
      *view_format = r32_float_x8x24_typeless;
      return true;
    case r32_typeless:
    case d32_float:
    case r32_float:
      *view_format = r32_float;
      return true;
    case r24g8_typeless:
    case d24_unorm_s8_uint:
    case r24_unorm_x8_typeless:
      *view_format = r24_unorm_x8_typeless;
      return true;
    case r16_typeless:
    case d16_unorm:
    case r16_unorm:
      *view_format = r16_unorm;
      return true;
    default:
      return false;
  }
}

bool atlas_view_format(const host::resource_desc& desc, uint32_t* view_format) {
  return desc.type == host::resource_type::texture_2d && desc.texture.depth_or_layers == 1 &&
         float_shadow_format(desc.texture.format, view_format);
}

bool cubes_view_format(const host::resource_desc& desc, uint32_t* view_format) {
  return desc.type == host::resource_type::texture_2d && desc.texture.depth_or_layers >= 6 &&
         float_shadow_format(desc.texture.format, view_format);
}

bool terrain_view_format(const host::resource_desc& desc, uint32_t* view_format) {
  uint32_t format = desc.texture.format;
  if (format == host::fmt::r16_typeless) format = host::fmt::r16_unorm;
  if (desc.type != host::resource_type::texture_2d || desc.texture.depth_or_layers < 1 ||
      format != host::fmt::r16_unorm)
    return false;
  *view_format = format;
  return true;
}

host::resource_view_desc texture_view_desc(host::resource_view_type type, uint32_t format, uint32_t layers) {
  host::resource_view_desc desc;
  desc.type = type;
  desc.format = format;
  desc.texture = {0, 1, 0, layers};  // mip 0, one level, from layer 0
  return desc;
}

}  // namespace renderer
