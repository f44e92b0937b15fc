// The pass sequence's test fixture: the add-on attached, the simulated game's resources (its HDR
// image, shadow map, point-light atlas and cubes, terrain shadows, b12 and b13), a depth copy of
// the add-on's, the program built, and one command list to render into. What the game holds is
// counted before the renderer makes anything, so a test can tell the renderer's objects apart.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "renderer/renderer_build.hpp"
#include "renderer/renderer_passes.hpp"
#include "renderer/renderer_state.hpp"
#include "sim/host/sim_command_text.hpp"
#include "support/command_sequence.hpp"
#include "support/game_fixture.hpp"

namespace test {

// What a device holds, by kind.
struct LiveObjects {
  size_t resources = 0, views = 0, pipelines = 0, layouts = 0, timestamp_heaps = 0;
  bool operator==(const LiveObjects&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const LiveObjects& l) {
  return o << "{resources " << l.resources << ", views " << l.views << ", pipelines " << l.pipelines << ", layouts "
           << l.layouts << ", timestamp heaps " << l.timestamp_heaps << "}";
}

inline constexpr uint64_t timestamp_frequency = 1000000000;  // the simulated queue's

class RendererTest : public GameTest {
 protected:
  // The game with its image `image_width` by `image_height` (the depth stays 1280 by 720), then,
  // when `build`, the program built as the first present builds it.
  void start(uint32_t image_width = 1920, uint32_t image_height = 1080, bool build = true) {
    sim::GameOptions o;
    o.image_width = image_width;
    o.image_height = image_height;
    game = &make_game(o);
    device = game->device;
    depth = device->make_texture(o.render_width, o.render_height, 1, host::fmt::r32_typeless,
                                 host::usage::shader_resource | host::usage::copy_dest, "depth copy");
    host::resource_view_desc d;
    d.type = host::resource_view_type::texture_2d;
    d.format = host::fmt::r32_float;
    d.texture = {0, 1, 0, 1};
    depth_view = device->make_view(depth, host::usage::shader_resource, d);
    list = host->create_command_list(device);
    game_objects = live();

    in.image = game->image;
    in.image_state = host::usage::shader_resource_pixel;  // where the game's post-processing barrier left it
    in.shadow_map = game->shadow_map;
    in.shadow_state = host::usage::shader_resource_pixel;
    in.depth_view = depth_view;
    in.depth_width = o.render_width;
    in.depth_height = o.render_height;
    in.globals = {game->globals_buffer, 0, 5632};
    in.lighting = {game->lights_buffer, 0, 56320};
    in.atlas = game->atlas;
    in.atlas_state = host::usage::depth_stencil;
    in.cubes = game->cubes;
    in.cubes_state = host::usage::shader_resource;
    in.terrain = game->terrain_shadows;
    in.terrain_state = host::usage::unordered_access;
    in.light_resolution = 2;

    given.Params.x = 1;
    given.Lights.x = 1;  // the game's lights glow
    given.DepthRect = {0, 0, static_cast<float>(o.render_width), static_cast<float>(o.render_height)};
    if (build) this->build();
  }

  // A present's build, waited for (it runs on the add-on's own thread).
  void build() {
    renderer::BuildShaders(device, timestamp_frequency);
    renderer::finish_shader_build();
  }

  // Another HDR image of the game's kind (RGBA16F with unordered access).
  host::resource make_image(uint32_t width, uint32_t height) {
    return device->make_texture(
        width, height, 1, host::fmt::r16g16b16a16_float,
        host::usage::render_target | host::usage::shader_resource | host::usage::unordered_access);
  }

  // One render into `into` (the fixture's list by default) with the constants `given`, frame
  // number counted on; the completed constants land in `done`, the slot in `slot`.
  bool render(sim::CommandList* into = nullptr) {
    done = given;
    done.Frame.x = static_cast<uint32_t>(++frame);
    slot = UINT64_MAX;
    return renderer::RenderLight(into != nullptr ? into : list, in, done, &slot);
  }

  LiveObjects live() const {
    return {device->live_resources(), device->live_views(), device->live_pipelines(), device->live_layouts(),
            device->live_timestamp_heaps()};
  }

  std::string status() const { return renderer::renderer_status().c_str(); }

  // Names for the game's resources, the depth copy and everything the renderer holds.
  sim::HandleNames names() {
    renderer::Renderer& r = addon().renderer;
    std::lock_guard<std::mutex> guard(r.lock);
    sim::HandleNames n{{game->image.handle, "image"},
                       {game->shadow_map.handle, "shadow"},
                       {game->atlas.handle, "atlas"},
                       {game->cubes.handle, "cubes"},
                       {game->terrain_shadows.handle, "terrain"},
                       {game->globals_buffer.handle, "b12"},
                       {game->lights_buffer.handle, "b13"},
                       {depth_view.handle, "depth.srv"},
                       {r.light_layout.handle, "layout"},
                       {r.scatter_pipeline.handle, "scatter"},
                       {r.composite_pipeline.handle, "composite"},
                       {r.copy_globals_pipeline.handle, "copy_globals"},
                       {r.pick_lights_pipeline.handle, "pick_lights"},
                       {r.constant_ring.handle, "constants"},
                       {r.haze_sums.buffer.handle, "sums"},
                       {r.haze_sums.view.handle, "sums.uav"},
                       {r.zero_buffer.handle, "zero"},
                       {r.haze_sums_ring.buffer.handle, "sums.ring"},
                       {r.lights_buffer.buffer.handle, "lights"},
                       {r.lights_buffer.view.handle, "lights.uav"},
                       {r.globals_buffer.buffer.handle, "globals"},
                       {r.globals_buffer.view.handle, "globals.uav"},
                       {r.globals_ring.buffer.handle, "globals.ring"},
                       {r.timestamp_heap, "times"},
                       {r.timestamp_ring.buffer.handle, "times.ring"},
                       {r.stand_bys.constants.handle, "zeros"},
                       {r.stand_bys.texture_view.handle, "spare.srv"},
                       {r.stand_bys.texture_array_view.handle, "spare.array"},
                       {r.stand_bys.image_view.handle, "spare.uav"},
                       {r.stand_bys.buffer.view.handle, "spare.raw"}};
    const std::pair<const char*, renderer::TexturePair*> pairs[3] = {
        {"scatter", &r.scatter}, {"accum", &r.accumulation}, {"glow", &r.glow}};
    for (const auto& [base, pair] : pairs)
      for (int i = 0; i < 2; ++i) {
        const std::string name = base + std::to_string(i);
        n[pair->member[i].texture.handle] = name;
        n[pair->member[i].srv.handle] = name + ".srv";
        n[pair->member[i].uav.handle] = name + ".uav";
      }
    for (const auto& [resource, view] : r.views.image_views) n[view] = n[resource] + ".uav";
    for (const auto& [resource, view] : r.views.input_views) n[view] = n[resource] + ".srv";
    n.erase(0);
    return n;
  }

  // What the renderer recorded into `of` (the fixture's list by default), as lines.
  std::vector<std::string> recorded(sim::CommandList* of = nullptr) {
    return sim::command_texts((of != nullptr ? of : list)->addon_commands(), names());
  }

  // The 704 bytes of the constant slot at `offset`.
  renderer::Constants slot_contents(uint64_t offset) const {
    renderer::Constants c;
    device->read_buffer(addon().renderer.constant_ring, offset, &c, sizeof(c));
    return c;
  }

  sim::Game* game = nullptr;
  sim::Device* device = nullptr;
  sim::CommandList* list = nullptr;
  host::resource depth;            // the add-on's depth copy, as the frame analysis keeps it
  host::resource_view depth_view;  // its view
  LiveObjects game_objects;        // what the device held before the renderer made anything
  renderer::LightInputs in;        // what the next render is given
  renderer::Constants given;       // the constants the injection point hands over (Frame.x is counted)
  renderer::Constants done;        // the constants of the last render, as completed
  uint64_t slot = 0;               // its constant slot
  uint64_t frame = 0;              // frame numbers handed out
};

}  // namespace test
