// The renderer's views of the game's resources: the HDR image (unordered access), the sun's shadow
// map, the point-light shadow atlas and cube maps and the terrain shadows (shader resource), made
// on first use, kept in two caches keyed by resource, and dropped when the game destroys the
// resource.
//
// Contract:
// - CachedView_renderer_locked and DropViewsOfDestroyed_renderer_locked run under the renderer lock and take the
//   views lock inside it, briefly. ForgetResource takes the views lock only, never the renderer
//   lock, so the game's destroy-resource handler does not wait for a compile or a recording.
// - A view is never remade while its resource lives: the cache answers whatever description is
//   asked for. A resource the game destroyed has its views destroyed at the start of the next
//   render, so a new resource that reuses the handle gets a fresh view.
// - The game's resources themselves are never touched: only the renderer's views of them.
//
// Pitfalls:
// - ForgetResource must run before the host frees the resource (the host's destroy_resource event
//   comes first), else a reused handle could meet the old view.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"

namespace renderer {

enum class ViewCache : uint32_t {
  image,  // the game's HDR image, written by the composite pass
  input,  // the textures the passes read
};

// The view of `resource` from `cache`, made with `usage` and `desc` when there is none yet; none
// when it cannot be made.
host::resource_view CachedView_renderer_locked(host::device* device, ViewCache cache, host::resource resource,
                                               uint32_t usage, const host::resource_view_desc& desc);

// The game destroys `resource`: its views, if any, are destroyed at the next render.
void ForgetResource(host::resource resource);

// Destroys the views of every resource the game destroyed since the last call.
void DropViewsOfDestroyed_renderer_locked(host::device* device);

// Destroys every cached view and forgets every resource (the release).
void destroy_all_views_renderer_locked(host::device* device);

// ---- Which of the game's textures are read, and how ----------------------------------------
// Each answers false for a texture it does not take, else the format of its view.

// The sun's shadow map: a depth family read through its readable format.
bool shadow_map_view_format(uint32_t texture_format, uint32_t* view_format);
// The point-light shadow atlas: 2D, exactly one layer, R16 or R32 float (typeless read as float).
bool atlas_view_format(const host::resource_desc& desc, uint32_t* view_format);
// The point-light cube shadow maps: 2D, at least six layers, the atlas's format rule.
bool cubes_view_format(const host::resource_desc& desc, uint32_t* view_format);
// The terrain shadows: 2D, at least one layer, R16_UNORM (typeless read as unorm).
bool terrain_view_format(const host::resource_desc& desc, uint32_t* view_format);

// A 2D (one layer) or 2D-array view description of mip 0, one level, layers from 0.
host::resource_view_desc texture_view_desc(host::resource_view_type type, uint32_t format, uint32_t layers);

}  // namespace renderer
