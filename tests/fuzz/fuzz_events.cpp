// The host's events in any order: the simulated game's objects and frames, then a sequence read
// from the input of creations and destructions (lists, resources, views, heaps, pipelines,
// layouts, the effect runtime), binds, pushes, descriptor writes and copies with handles, counts
// and offsets of any value, draws, dispatches, copies, executes, presents and whole frames. The
// add-on's handlers must neither crash nor trip a sanitizer, and must let every draw, dispatch
// and copy of the game through.
//
// The light's program is a small stand-in saved as the override beside the add-on, so that a
// build at a present takes milliseconds and the light's own passes are recorded as usual.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_host.hpp"
#include "sim/game/sim_game.hpp"

namespace {

constexpr const char* stand_in_program = R"(cbuffer Frame : register(b0) { float4 Rows[44]; };
RWTexture2D<float4> Out : register(u0);
[numthreads(8, 8, 1)] void CSScatter(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[0]; }
[numthreads(8, 8, 1)] void CSComposite(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[1]; }
[numthreads(64, 1, 1)] void CSCopyGlobals(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[2]; }
[numthreads(64, 1, 1)] void CSPickLights(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[3]; }
)";

constexpr int most_ops = 400;  // operations per input

enum class Op : uint8_t {
  create_list,
  destroy_list,
  reset_list,
  make_texture,
  make_buffer,
  destroy_resource,
  make_view,
  make_heap,
  create_pipeline,
  destroy_pipeline,
  create_layout,
  destroy_layout,
  bind_pipeline,
  push_constants,
  push_descriptors,
  bind_tables,
  bind_targets,
  begin_render_pass,
  viewport,
  barrier,
  update_descriptors,
  copy_descriptors,
  draw,
  draw_indexed,
  dispatch,
  dispatch_indirect,
  copy_resource,
  copy_texture,
  execute,
  present,
  play_frame,
  advance_clock,
  recreate_runtime,
  record_game_part,
  count
};

// What the sequence works with: the simulated game's objects and whatever the sequence made.
struct World {
  sim::Host& host;
  sim::Game& game;
  std::vector<sim::CommandList*> lists;
  std::vector<host::resource> resources;
  std::vector<host::resource_view> views;
  std::vector<host::descriptor_heap> heaps;  // with their index among the device's heaps
  std::vector<uint32_t> heap_sizes;
  std::vector<host::pipeline> pipelines;
  std::vector<host::pipeline_layout> layouts;
  std::vector<uint32_t> hashes;  // shader hashes the game's passes are recognised by, and a few others
  uint64_t game_draws = 0;       // draws, dispatches and copies the game asked for
};

template <typename T>
void erase_at(std::vector<T>& v, size_t i) {
  v[i] = v.back();
  v.pop_back();
}

// A handle from the pool mostly, else any value (0 among them).
template <typename H>
H pick(fuzz::Input& in, const std::vector<H>& pool) {
  const uint8_t b = in.byte();
  if (b < 200 && !pool.empty()) return pool[b % pool.size()];
  if (b < 220) return H{0};
  return H{in.u64()};
}

uint32_t any_count(fuzz::Input& in, uint32_t usual) {
  const uint8_t b = in.byte();
  if (b < 230) return b % (usual + 1);
  return in.u32();  // any value; the host bounds what it passes only by what it has
}

uint32_t any_offset(fuzz::Input& in) {
  const uint8_t b = in.byte();
  if (b < 200) return b;
  return in.u32();
}

sim::CommandList* pick_list(fuzz::Input& in, World& w) {
  if (w.lists.empty()) return nullptr;
  return w.lists[in.below(static_cast<uint32_t>(w.lists.size()))];
}

host::descriptor_table any_table(fuzz::Input& in, World& w) {
  const uint8_t b = in.byte();
  if (b < 200 && !w.heaps.empty()) {
    const size_t i = b % w.heaps.size();
    return w.game.device->table_at(w.heaps[i], any_offset(in));
  }
  return {in.u64()};
}

uint32_t any_state(fuzz::Input& in) {
  static constexpr uint32_t states[] = {0x0, 0x4, 0x8, 0x10, 0x20, 0x30, 0x40, 0x80, 0xC0, 0x400, 0x800, 0x200};
  const uint8_t b = in.byte();
  return b < 240 ? states[b % (sizeof(states) / sizeof(states[0]))] : in.u32();
}

uint32_t any_stages(fuzz::Input& in) {
  static constexpr uint32_t stages[] = {host::stage::compute, host::stage::pixel, host::stage::vertex,
                                        host::stage::all_graphics, host::stage::all};
  const uint8_t b = in.byte();
  return b < 240 ? stages[b % 5] : in.u32();
}

// Descriptors of `type` for a push or a write: `count` elements in `storage`, from the pools
// mostly.
const void* fill_descriptors(fuzz::Input& in, World& w, host::descriptor_type type, uint32_t count,
                             std::vector<uint64_t>& storage) {
  storage.assign(size_t{count} * 3 + 1, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t* e = storage.data() + size_t{i} * 3;
    switch (type) {
      case host::descriptor_type::constant_buffer:
      case host::descriptor_type::shader_storage_buffer:
        e[0] = pick(in, w.resources).handle;
        e[1] = any_offset(in);
        e[2] = in.byte() < 128 ? UINT64_MAX : in.u64();
        break;
      case host::descriptor_type::sampler_with_resource_view:
        e[0] = in.u64();
        e[1] = pick(in, w.views).handle;
        break;
      default:
        e[0] = pick(in, w.views).handle;
        break;
    }
  }
  // Elements of 8 bytes (views, samplers, structures) are packed one after the other; buffer
  // ranges are 24 bytes and pairs 16, as the host packs them.
  if (type != host::descriptor_type::constant_buffer && type != host::descriptor_type::shader_storage_buffer) {
    const size_t per = type == host::descriptor_type::sampler_with_resource_view ? 2 : 1;
    for (uint32_t i = 0; i < count; ++i)
      for (size_t k = 0; k < per; ++k) storage[i * per + k] = storage[size_t{i} * 3 + k];
  }
  return storage.data();
}

host::descriptor_type any_descriptor_type(fuzz::Input& in) { return static_cast<host::descriptor_type>(in.below(9)); }

void create_layout(fuzz::Input& in, World& w) {
  const uint32_t count = in.below(9);
  std::vector<host::pipeline_layout_param> params(count);
  std::vector<std::vector<host::descriptor_range>> ranges(count);
  std::vector<std::vector<host::descriptor_range_with_static_samplers>> sampled(count);
  for (uint32_t i = 0; i < count; ++i) {
    host::pipeline_layout_param& p = params[i];
    p.type = static_cast<host::pipeline_layout_param_type>(in.below(6));
    auto range = [&] {
      host::descriptor_range r;
      r.binding = any_offset(in);
      r.dx_register_index = in.below(16);
      r.dx_register_space = in.below(2);
      r.count = in.byte() < 240 ? in.below(9) : UINT32_MAX;
      r.visibility = any_stages(in);
      r.array_size = 1 + in.below(2);
      r.type = any_descriptor_type(in);
      return r;
    };
    switch (p.type) {
      case host::pipeline_layout_param_type::push_constants:
        p.push_constants = {0, in.below(16), 0, any_count(in, 64), any_stages(in)};
        break;
      case host::pipeline_layout_param_type::descriptor_table:
      case host::pipeline_layout_param_type::push_descriptors_with_ranges: {
        const uint32_t n = in.below(5);
        for (uint32_t k = 0; k < n; ++k) ranges[i].push_back(range());
        p.descriptor_table = {n, ranges[i].data()};
        break;
      }
      case host::pipeline_layout_param_type::descriptor_table_with_static_samplers:
      case host::pipeline_layout_param_type::push_descriptors_with_static_samplers: {
        const uint32_t n = in.below(5);
        for (uint32_t k = 0; k < n; ++k) sampled[i].push_back({range(), nullptr});
        p.descriptor_table_with_static_samplers = {n, sampled[i].data()};
        break;
      }
      default:
        p.push_descriptors = range();
        break;
    }
  }
  const host::pipeline_layout l = w.game.device->game_create_pipeline_layout(count, params.data());
  if (l.handle != 0) w.layouts.push_back(l);
}

void create_pipeline(fuzz::Input& in, World& w) {
  static constexpr host::pipeline_subobject_type stages[] = {host::pipeline_subobject_type::compute_shader,
                                                             host::pipeline_subobject_type::pixel_shader,
                                                             host::pipeline_subobject_type::vertex_shader};
  const uint8_t b = in.byte();
  const uint32_t hash = b < 200 ? w.hashes[b % w.hashes.size()] : in.u32();
  const std::vector<uint8_t> code = sim::bytecode_with_hash(hash, 4 + in.below(64));
  const host::pipeline p = w.game.device->game_create_shader_pipeline(stages[in.below(3)], code, pick(in, w.layouts));
  if (p.handle != 0) w.pipelines.push_back(p);
}

void update_descriptors(fuzz::Input& in, World& w, bool copy) {
  const uint32_t n = 1 + in.below(4);
  if (copy) {
    std::vector<host::descriptor_table_copy> copies(n);
    for (auto& c : copies) {
      c.source_table = any_table(in, w);
      c.source_binding = any_offset(in);
      c.source_array_offset = in.byte() < 200 ? 0 : any_offset(in);
      c.dest_table = any_table(in, w);
      c.dest_binding = any_offset(in);
      c.dest_array_offset = in.byte() < 200 ? 0 : any_offset(in);
      c.count = any_count(in, 64);
    }
    w.game.device->game_copy_descriptors(n, copies.data());
    return;
  }
  std::vector<host::descriptor_table_update> updates(n);
  std::vector<std::vector<uint64_t>> storage(n);
  for (uint32_t i = 0; i < n; ++i) {
    host::descriptor_table_update& u = updates[i];
    u.table = any_table(in, w);
    u.binding = any_offset(in);
    u.array_offset = in.byte() < 200 ? 0 : any_offset(in);
    u.type = any_descriptor_type(in);
    // The host hands over as many descriptors as it says; a count the input makes huge is kept
    // to what can be backed by memory.
    u.count = any_count(in, 32) % 4096;
    u.descriptors = fill_descriptors(in, w, u.type, u.count, storage[i]);
  }
  w.game.device->game_update_descriptors(n, updates.data());
}

void step(fuzz::Input& in, World& w) {
  sim::Device* dev = w.game.device;
  const auto op = static_cast<Op>(in.below(static_cast<uint32_t>(Op::count)));
  switch (op) {
    case Op::create_list:
      if (w.lists.size() < 16) w.lists.push_back(w.host.create_command_list(dev));
      break;
    case Op::destroy_list:
      if (w.lists.size() > 1) {
        const size_t i = 1 + in.below(static_cast<uint32_t>(w.lists.size() - 1));  // the game's own list stays
        w.host.destroy_command_list(w.lists[i]);
        erase_at(w.lists, i);
      }
      break;
    case Op::reset_list:
      if (sim::CommandList* l = pick_list(in, w)) l->game_reset();
      break;
    case Op::make_texture: {
      static constexpr uint32_t formats[] = {2, 9, 10, 19, 20, 21, 28, 39, 40, 41, 44, 45, 46, 53, 55, 56, 61};
      const uint32_t width = 1 + in.below(4096), height = 1 + in.below(4096), layers = 1 + in.below(8);
      const uint32_t format = in.byte() < 240 ? formats[in.below(17)] : in.u32();
      w.resources.push_back(dev->make_texture(width, height, layers, format, any_state(in) | in.below(0x1000)));
      break;
    }
    case Op::make_buffer: {
      static constexpr host::memory_heap heaps[] = {host::memory_heap::gpu_only, host::memory_heap::cpu_to_gpu,
                                                    host::memory_heap::gpu_to_cpu};
      const uint64_t size = 1 + in.below(1u << 16);
      w.resources.push_back(dev->make_buffer(size, heaps[in.below(3)], any_state(in)));
      break;
    }
    case Op::destroy_resource:
      if (!w.resources.empty()) {
        const size_t i = in.below(static_cast<uint32_t>(w.resources.size()));
        dev->game_destroy_resource(w.resources[i]);
        erase_at(w.resources, i);
      }
      break;
    case Op::make_view: {
      host::resource_view_desc d;
      d.type = static_cast<host::resource_view_type>(in.below(12));
      d.format = in.below(120);
      d.texture = {in.below(3), in.byte() < 128 ? UINT32_MAX : in.below(4), in.below(8),
                   in.byte() < 128 ? UINT32_MAX : in.below(8)};
      const host::resource_view v = dev->make_view(pick(in, w.resources), any_state(in), d);
      if (v.handle != 0) w.views.push_back(v);
      break;
    }
    case Op::make_heap:
      if (w.heaps.size() < 32) {
        const uint32_t size = 1 + in.below(4096);
        const host::descriptor_heap h = dev->make_descriptor_heap(size);
        if (h.handle != 0) w.heaps.push_back(h);
      }
      break;
    case Op::create_pipeline:
      create_pipeline(in, w);
      break;
    case Op::destroy_pipeline:
      if (!w.pipelines.empty()) {
        const size_t i = in.below(static_cast<uint32_t>(w.pipelines.size()));
        dev->game_destroy_pipeline(w.pipelines[i]);
        erase_at(w.pipelines, i);
      }
      break;
    case Op::create_layout:
      create_layout(in, w);
      break;
    case Op::destroy_layout:
      if (!w.layouts.empty()) {
        const size_t i = in.below(static_cast<uint32_t>(w.layouts.size()));
        dev->game_destroy_pipeline_layout(w.layouts[i]);
        erase_at(w.layouts, i);
      }
      break;
    case Op::bind_pipeline:
      if (sim::CommandList* l = pick_list(in, w)) l->game_bind_pipeline(any_stages(in), pick(in, w.pipelines));
      break;
    case Op::push_constants:
      if (sim::CommandList* l = pick_list(in, w)) {
        const uint32_t stages = any_stages(in);
        const host::pipeline_layout layout = pick(in, w.layouts);
        const uint32_t param = in.below(10), first = any_offset(in), count = any_count(in, 64) % 1024;
        std::vector<uint32_t> values(count + 1);
        for (uint32_t i = 0; i < count; ++i) values[i] = in.u32();
        l->game_push_constants(stages, layout, param, first, count, values.data());
      }
      break;
    case Op::push_descriptors:
      if (sim::CommandList* l = pick_list(in, w)) {
        const uint32_t stages = any_stages(in);
        const host::pipeline_layout layout = pick(in, w.layouts);
        host::descriptor_table_update u;
        const uint32_t param = in.below(10);
        u.binding = any_offset(in);
        u.array_offset = in.byte() < 200 ? 0 : any_offset(in);
        u.type = any_descriptor_type(in);
        u.count = any_count(in, 16) % 1024;
        std::vector<uint64_t> storage;
        u.descriptors = fill_descriptors(in, w, u.type, u.count, storage);
        l->game_push_descriptors(stages, layout, param, u);
      }
      break;
    case Op::bind_tables:
      if (sim::CommandList* l = pick_list(in, w)) {
        const uint32_t stages = any_stages(in);
        const host::pipeline_layout layout = pick(in, w.layouts);
        const uint32_t first = in.byte() < 230 ? in.below(8) : in.u32();
        const uint32_t count = in.below(9);
        host::descriptor_table tables[8];
        for (uint32_t i = 0; i < count; ++i) tables[i] = any_table(in, w);
        l->game_bind_descriptor_tables(stages, layout, first, count, tables);
      }
      break;
    case Op::bind_targets:
    case Op::begin_render_pass:
      if (sim::CommandList* l = pick_list(in, w)) {
        const uint32_t count = in.below(9);
        host::resource_view rtvs[8];
        for (uint32_t i = 0; i < count; ++i) rtvs[i] = pick(in, w.views);
        const host::resource_view dsv = pick(in, w.views);
        if (op == Op::bind_targets)
          l->game_bind_render_targets(count, rtvs, dsv);
        else
          l->game_begin_render_pass(count, rtvs, dsv);
      }
      break;
    case Op::viewport:
      if (sim::CommandList* l = pick_list(in, w)) {
        float v[4];
        for (float& f : v) {
          const uint32_t bits = in.byte() < 200 ? in.below(4096) * 0x10000u + 0x3F800000u : in.u32();
          std::memcpy(&f, &bits, sizeof(f));  // any bit pattern, NaN and infinities among them
        }
        l->game_bind_viewport(v[0], v[1], v[2], v[3]);
      }
      break;
    case Op::barrier:
      if (sim::CommandList* l = pick_list(in, w)) l->game_barrier(pick(in, w.resources), any_state(in), any_state(in));
      break;
    case Op::update_descriptors:
      update_descriptors(in, w, false);
      break;
    case Op::copy_descriptors:
      update_descriptors(in, w, true);
      break;
    case Op::draw:
    case Op::draw_indexed:
    case Op::dispatch:
    case Op::copy_resource:
    case Op::copy_texture:
      if (sim::CommandList* l = pick_list(in, w)) {
        ++w.game_draws;
        if (op == Op::draw) l->game_draw(any_count(in, 6));
        if (op == Op::draw_indexed) l->game_draw_indexed(any_count(in, 6));
        if (op == Op::dispatch) l->game_dispatch(any_count(in, 64), any_count(in, 64), any_count(in, 2));
        if (op == Op::copy_resource) l->game_copy_resource(pick(in, w.resources), pick(in, w.resources));
        if (op == Op::copy_texture) l->game_copy_texture_region(pick(in, w.resources), pick(in, w.resources));
      }
      break;
    case Op::dispatch_indirect:
      if (sim::CommandList* l = pick_list(in, w)) l->game_dispatch_indirect(pick(in, w.resources));
      break;
    case Op::execute:
      if (sim::CommandList* l = pick_list(in, w)) w.game.queue->game_execute(l);
      break;
    case Op::present:
      w.game.present();
      break;
    case Op::play_frame:
      w.game.play_frame();
      break;
    case Op::advance_clock:
      w.host.advance_ms(in.byte() < 200 ? in.below(50) : in.u32() % 100000);
      break;
    case Op::recreate_runtime:
      w.host.destroy_effect_runtime(w.game.runtime);
      w.game.runtime =
          w.host.create_effect_runtime(dev, w.game.queue, w.game.options.image_width, w.game.options.image_height);
      break;
    case Op::record_game_part:
      if (sim::CommandList* l = pick_list(in, w)) {
        switch (in.below(6)) {
          case 0:
            w.game.record_gbuffer(l);
            break;
          case 1:
            w.game.record_depth_copy(l);
            break;
          case 2:
            w.game.record_cascades(l);
            break;
          case 3:
            w.game.record_lighting(l);
            break;
          case 4:
            w.game.record_terrain(l);
            break;
          default:
            w.game.record_post(l);
            break;
        }
      }
      break;
    case Op::count:
      break;
  }
}

// The game's draws, dispatches and copies in all of the world's lists and the game's own.
uint64_t skipped(const World& w) {
  uint64_t n = 0;
  for (const sim::CommandList* l : w.lists) n += l->skipped_game_commands();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  fuzz::FuzzHost fh;
  {
    FILE* f = std::fopen((fh.addon_dir + "Sunweft.hlsl").c_str(), "wb");
    if (f == nullptr) fuzz::fail("the stand-in program could not be saved");
    std::fputs(stand_in_program, f);
    std::fclose(f);
  }
  sim::GameOptions options;
  options.render_width = 64;
  options.render_height = 36;
  options.image_width = 96;
  options.image_height = 54;
  sim::Game game(*fh.host, options);
  World w{*fh.host, game, {}, {}, {}, {}, {}, {}, {}, {}, 0};
  w.lists = game.lists;
  w.resources = {game.depth,  game.game_depth_copy, game.shadow_map,    game.atlas,
                 game.cubes,  game.terrain_shadows, game.image,         game.exposure,
                 game.upload, game.lights_buffer,   game.globals_buffer};
  w.views = {game.depth_dsv,   game.shadow_dsvs[0], game.atlas_srv,    game.cubes_srv,
             game.terrain_uav, game.image_srv,      game.exposure_srv, game.gbuffer_rtvs[0]};
  w.heaps = {game.heap};
  w.pipelines = {game.gbuffer_pipeline, game.shadow_pipeline, game.lighting_pipeline,
                 game.terrain_pipeline, game.post_pipeline,   game.filler_pipeline};
  w.layouts = {game.graphics_layout, game.compute_layout};
  w.hashes = {options.lighting_shader, options.terrain_shader, options.post_shader, 0x12345678u};

  // A frame or two first as the game plays them, so that the sequence starts from a running light.
  const uint32_t warm = in.below(3);
  for (uint32_t i = 0; i < warm; ++i) game.play_frame();
  for (int i = 0; i < most_ops && !in.empty(); ++i) step(in, w);
  game.play_frame();

  if (skipped(w) != 0) fuzz::fail("a handler skipped one of the game's commands");
  return 0;
}
