// The injection under traffic: four lists inject the light on four threads, each with its own
// HDR image in a state of its own and both of the game's shadow maps in states of its own, while
// another thread records shadow passes that switch the game's shadow map between the two, another
// executes the lists of the round before, and the game destroys the images, the depth and its
// copy of the round before and makes new ones. Every injection must transition its own image from
// the state its list left it in, and the shadow map it renders with from the state its own list
// left that very map in; each list gets the light at most once and the game's state back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

constexpr int injectors = 4;
constexpr int rounds = 24;

// The states each injecting list leaves its image and the two shadow maps in (none 0xC0, which
// needs no transition, so that every injection shows its state in a barrier).
constexpr uint32_t image_states[injectors] = {0x80, 0x40, 0x8, 0x4};
constexpr uint32_t map_a_states[injectors] = {0x80, 0x20, 0x40, 0x30};
constexpr uint32_t map_b_states[injectors] = {0x20, 0x80, 0x30, 0x40};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", v);
  return text;
}

struct Seen {
  bool light = false;                 // the light went in
  uint32_t lights = 0;                // times it went in
  std::vector<std::string> problems;  // what did not hold
};

// What the add-on recorded into `list`: its barriers of `image` and of the two maps, checked
// against the states the list left them in.
Seen check_list(const sim::CommandList* list, uint64_t image, uint32_t image_state, uint64_t map_a, uint32_t a_state,
                uint64_t map_b, uint32_t b_state) {
  Seen s;
  bool image_seen = false;
  bool map_seen = false;
  for (const sim::Command& c : list->commands()) {
    if (!c.by_addon) continue;
    if (c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light") {
      s.light = true;
      ++s.lights;
    }
    if (c.kind != sim::CommandKind::barrier) continue;
    for (size_t i = 0; i < c.handles.size(); ++i) {
      const uint32_t from = c.values[i], to = c.values[c.handles.size() + i];
      if (c.handles[i] == image && !image_seen) {
        image_seen = true;
        if (from != image_state)
          s.problems.push_back("the image went from " + hex(from) + ", its list had it in " + hex(image_state));
      }
      const bool is_a = c.handles[i] == map_a, is_b = c.handles[i] == map_b;
      if ((is_a || is_b) && to == host::usage::shader_resource && !map_seen) {
        map_seen = true;
        const uint32_t want = is_a ? a_state : b_state;
        if (from != want)
          s.problems.push_back(std::string("shadow map ") + (is_a ? "A" : "B") + " went from " + hex(from) +
                               ", its list had it in " + hex(want));
      }
    }
  }
  if (s.light && !image_seen) s.problems.push_back("the light went in without a barrier of the list's image");
  if (s.light && !map_seen) s.problems.push_back("the light went in without a barrier of a shadow map");
  for (const std::string& f : list->game_state_faults()) s.problems.push_back("game state: " + f);
  if (list->skipped_game_commands() != 0) s.problems.push_back("a game command was skipped");
  return s;
}

class InjectionTraffic : public test::GameTest {};

TEST_F(InjectionTraffic, FourListsInjectWhileShadowMapsSwitchListsExecuteAndResourcesAreRemade) {
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();  // the game's data handed over
  sim::Device* d = g.device;
  const uint32_t ds = host::usage::depth_stencil | host::usage::shader_resource | host::usage::copy_source;
  const host::resource map_a = g.shadow_map;
  const host::resource map_b = d->make_texture(2048, 2048, 4, host::fmt::r32_typeless, ds, "shadows B");
  host::resource_view_desc dsv_desc;
  dsv_desc.type = host::resource_view_type::texture_2d_array;
  dsv_desc.format = host::fmt::d32_float;
  dsv_desc.texture = {0, 1, 0, 1};
  const host::resource_view dsv_b = d->make_view(map_b, host::usage::depth_stencil, dsv_desc);
  const host::resource_view dsv_a = g.shadow_dsvs[0];

  // Two sets of lists: one records while the other, of the round before, is executed.
  std::vector<sim::CommandList*> sets[2];
  for (auto& set : sets)
    for (int k = 0; k < injectors; ++k) set.push_back(host->create_command_list(d));
  sim::CommandList* shadows = host->create_command_list(d);
  std::vector<host::resource> images(injectors), old_resources;
  std::vector<host::descriptor_table> tables(injectors);
  for (int k = 0; k < injectors; ++k) tables[k] = d->table_at(g.heap, 200 + 8 * static_cast<uint32_t>(k));

  uint32_t light_rounds = 0;
  for (int round = 0; round < rounds; ++round) {
    // Between rounds, on the game's main thread: the main passes for this frame, new images for
    // the injecting lists (the old ones are destroyed during the round), now and then a new
    // depth (and so a new depth copy of the add-on's).
    sim::CommandList* main = g.lists[0];
    main->game_reset();
    if (round % 5 == 4) {
      old_resources.push_back(g.depth);
      old_resources.push_back(g.game_depth_copy);
      g.depth =
          d->make_texture(g.options.render_width, g.options.render_height, 1, g.options.depth_format, ds, "depth");
      host::resource_view_desc v;
      v.type = host::resource_view_type::texture_2d;
      v.format = g.options.depth_format;
      v.texture = {0, 1, 0, 1};
      g.depth_dsv = d->make_view(g.depth, host::usage::depth_stencil, v);
      g.game_depth_copy = d->make_texture(g.options.render_width, g.options.render_height, 1, g.options.depth_format,
                                          host::usage::copy_dest | host::usage::shader_resource, "game depth copy");
    }
    g.record_gbuffer(main);
    g.record_depth_copy(main);
    g.record_cascades(main);
    g.record_lighting(main);
    for (int k = 0; k < injectors; ++k) {
      if (images[k].handle != 0) old_resources.push_back(images[k]);
      images[k] = d->make_texture(
          g.options.image_width, g.options.image_height, 1, host::fmt::r16g16b16a16_float,
          host::usage::render_target | host::usage::shader_resource | host::usage::unordered_access, "image");
      host::resource_view_desc v;
      v.type = host::resource_view_type::texture_2d;
      v.format = host::fmt::r16g16b16a16_float;
      v.texture = {0, 1, 0, 1};
      const host::resource_view srvs[2] = {d->make_view(images[k], host::usage::shader_resource, v), g.exposure_srv};
      const host::descriptor_table_update u{tables[k], 0, 0, 2, host::descriptor_type::shader_resource_view, srvs};
      d->game_update_descriptors(1, &u);
    }
    std::vector<host::resource> destroy_now;
    destroy_now.swap(old_resources);

    std::vector<sim::CommandList*>& recording = sets[round % 2];
    std::vector<sim::CommandList*>& executing = sets[(round + 1) % 2];
    std::atomic<bool> recorded{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < injectors; ++k) {
      threads.emplace_back([&, k] {
        sim::CommandList* l = recording[k];
        l->game_reset();
        // The sun's cascades first, as each post-processing list the game executes follows them
        // (they leave map A in 0x80, then the list's own states follow).
        g.record_cascades(l);
        l->game_barrier(images[k], host::usage::render_target, image_states[k]);
        l->game_barrier(map_a, host::usage::shader_resource_pixel, map_a_states[k]);
        l->game_barrier(map_b, host::usage::shader_resource, map_b_states[k]);
        ready.fetch_add(1);
        while (ready.load() < injectors + 1) std::this_thread::yield();
        l->game_bind_render_targets(1, &g.ldr_rtv, host::resource_view{});
        l->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
        l->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &tables[k]);
        l->game_draw(3);
      });
    }
    // The game's shadow passes on a list of their own, switching the game's shadow map to and
    // fro while the lists inject.
    threads.emplace_back([&] {
      shadows->game_reset();
      ready.fetch_add(1);
      for (int i = 0; !recorded.load() || i < 8; ++i) {
        shadows->game_bind_render_targets(0, nullptr, i % 2 == 0 ? dsv_b : dsv_a);
        shadows->game_draw_indexed(3);
        std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {  // the lists of the round before go to the GPU
      for (sim::CommandList* l : executing)
        if (round > 0) g.queue->game_execute(l);
    });
    threads.emplace_back([&] {  // the game lets go of what the round before used
      for (host::resource r : destroy_now) d->game_destroy_resource(r);
    });
    for (int k = 0; k < injectors; ++k) threads[k].join();
    recorded.store(true);
    for (size_t t = injectors; t < threads.size(); ++t) threads[t].join();

    bool any_light = false;
    for (int k = 0; k < injectors; ++k) {
      const Seen s = check_list(recording[k], images[k].handle, image_states[k], map_a.handle, map_a_states[k],
                                map_b.handle, map_b_states[k]);
      EXPECT_EQ(s.problems, std::vector<std::string>{}) << "round " << round << ", list " << k;
      EXPECT_LE(s.lights, 1u) << "round " << round << ", list " << k;
      any_light = any_light || s.light;
    }
    light_rounds += any_light ? 1 : 0;
    if (!any_light) {
      std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
      std::printf("round %d without the light: %s\n", round, addon().frame.injection.light_status.c_str());
    }
    g.queue->game_execute(main);
    g.queue->game_execute(shadows);
    g.present();
  }
  EXPECT_GE(light_rounds, static_cast<uint32_t>(rounds / 2)) << "the light went in in most rounds";
}

}  // namespace
