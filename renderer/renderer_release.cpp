#include "renderer/renderer_release.hpp"

#include <mutex>

#include "platform/d3d12_native.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_input_copy.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/renderer_state.hpp"
#include "renderer/renderer_views.hpp"

namespace renderer {
namespace {

void destroy_texture(host::device* device, LightTexture& t) {
  if (t.srv.handle != 0) device->destroy_resource_view(t.srv);
  if (t.uav.handle != 0) device->destroy_resource_view(t.uav);
  if (t.texture.handle != 0) device->destroy_resource(t.texture);
  t = {};
}

void destroy_pipeline(host::device* device, host::pipeline& p) {
  if (p.handle != 0) device->destroy_pipeline(p);
  p = {};
}

}  // namespace

void ReleaseRenderer(host::device* device) {
  if (device == nullptr) return;
  Renderer& r = renderer_state();
  // A build under way makes its pipelines on the device with the light pipeline layout without
  // the renderer lock: the release waits for its install (and destroys what it installed). No
  // build starts while the release holds the lock.
  std::unique_lock<std::mutex> guard(r.lock);
  r.build_ended.wait(guard, [&r] { return !r.building; });

  for (const RetiredPipeline& p : r.retired_pipelines)
    if (p.pipeline.handle != 0) device->destroy_pipeline(p.pipeline);
  r.retired_pipelines.clear();
  destroy_pipeline(device, r.scatter_pipeline);
  destroy_pipeline(device, r.composite_pipeline);
  destroy_pipeline(device, r.copy_globals_pipeline);
  destroy_pipeline(device, r.pick_lights_pipeline);

  destroy_raw_buffer_renderer_locked(device, r.lights_buffer);
  destroy_raw_buffer_renderer_locked(device, r.globals_buffer);
  destroy_ring_renderer_locked(device, r.globals_ring);

  if (r.light_layout.handle != 0) device->destroy_pipeline_layout(r.light_layout);
  r.light_layout = {};

  destroy_all_views_renderer_locked(device);

  for (TexturePair* pair : {&r.scatter, &r.accumulation, &r.glow})
    for (LightTexture& t : pair->member) destroy_texture(device, t);
  for (const RetiredTexture& t : r.retired_textures) {
    if (t.srv.handle != 0) device->destroy_resource_view(t.srv);
    if (t.uav.handle != 0) device->destroy_resource_view(t.uav);
    if (t.texture.handle != 0) device->destroy_resource(t.texture);
  }
  r.retired_textures.clear();

  if (r.constant_ring.handle != 0) device->destroy_resource(r.constant_ring);
  r.constant_ring = {};
  for (RawBuffer& b : r.lights_dump) destroy_raw_buffer_renderer_locked(device, b);
  destroy_ring_renderer_locked(device, r.lights_dump_ring);

  destroy_stand_bys_renderer_locked(device);
  destroy_raw_buffer_renderer_locked(device, r.haze_sums);
  if (r.zero_buffer.handle != 0) device->destroy_resource(r.zero_buffer);
  r.zero_buffer = {};
  destroy_ring_renderer_locked(device, r.haze_sums_ring);
  r.sunlit_share = -1;
  r.open_share = -1;

  if (r.timestamp_heap != 0) d3d12_native::destroy_timestamp_heap(device, r.timestamp_heap);
  r.timestamp_heap = 0;
  destroy_ring_renderer_locked(device, r.timestamp_ring);
  r.gpu_milliseconds = -1;
  r.budget = {};

  release_input_copy_renderer_locked(device);

  r.light_width = r.light_height = r.image_width = r.image_height = 0;
  r.last_rendered_frame = 0;
  forget_built_source_renderer_locked();
}

}  // namespace renderer
