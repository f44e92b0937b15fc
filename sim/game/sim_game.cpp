#include "sim/game/sim_game.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sim/scene/sim_scene.hpp"

namespace sim {
namespace {

uint32_t crc_table(uint32_t i) {
  uint32_t c = i;
  for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

// Four bytes that, appended to data whose running (uninverted) CRC register is `reg`, bring the
// register to `target_reg`: run the table backwards.
void forge(uint32_t reg, uint32_t target_reg, uint8_t out[4]) {
  uint32_t table[256];
  uint8_t top_index[256];
  for (uint32_t i = 0; i < 256; ++i) {
    table[i] = crc_table(i);
    top_index[table[i] >> 24] = static_cast<uint8_t>(i);
  }
  uint32_t r = target_reg;
  uint8_t idx[4];
  for (int k = 3; k >= 0; --k) {
    idx[k] = top_index[r >> 24];
    r = ((r ^ table[idx[k]]) << 8) | idx[k];
  }
  // r is now the register value needed before the four bytes, with the indices' low bytes mixed in;
  // derive the bytes from the known register going forward.
  uint32_t cur = reg;
  for (int k = 0; k < 4; ++k) {
    out[k] = static_cast<uint8_t>((cur ^ idx[k]) & 0xFF);
    cur = table[idx[k]] ^ (cur >> 8);
  }
}

host::resource_view_desc tex_view(uint32_t format, uint32_t first_layer = 0, uint32_t layers = 1,
                                  host::resource_view_type type = host::resource_view_type::texture_2d) {
  host::resource_view_desc d;
  d.type = type;
  d.format = format;
  d.texture = {0, 1, first_layer, layers};
  return d;
}

}  // namespace

uint32_t crc32_of(const void* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) c = crc_table((c ^ p[i]) & 0xFF) ^ (c >> 8);
  return ~c;
}

std::vector<uint8_t> bytecode_with_hash(uint32_t hash, size_t size, uint8_t fill) {
  if (size < 4) size = 4;
  std::vector<uint8_t> code(size, fill);
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i + 4 < size; ++i) reg = crc_table((reg ^ code[i]) & 0xFF) ^ (reg >> 8);
  forge(reg, ~hash, &code[size - 4]);
  return code;
}

Game::Game(Host& h, const GameOptions& o) : host(h), options(o) {
  device = host.create_device(host::device_api::d3d12);
  queue = host.create_queue(device);
  swapchain = host.create_swapchain(device, o.image_width, o.image_height);
  runtime = host.create_effect_runtime(device, queue, o.image_width, o.image_height);
  uint32_t threads = o.threads == 0 ? 1 : o.threads;
  for (uint32_t i = 0; i < threads; ++i) lists.push_back(host.create_command_list(device));
  effects_list = host.create_command_list(device);

  using namespace host;
  make_sized_textures();
  make_shadow_map();
  const uint32_t ds = usage::depth_stencil | usage::shader_resource | usage::copy_source;
  atlas = device->make_texture(o.atlas_width, o.atlas_width, o.atlas_layers, o.atlas_format,
                               usage::shader_resource | ds, "atlas");
  atlas_srv = device->make_view(atlas, usage::shader_resource, tex_view(fmt::r16_float));
  cubes = device->make_texture(512, 512, 60, fmt::r16_typeless, usage::shader_resource | ds, "cubes");
  cubes_srv = device->make_view(cubes, usage::shader_resource,
                                tex_view(fmt::r16_float, 0, 60, resource_view_type::texture_cube_array));
  terrain_shadows = device->make_texture(1024, 1024, 2, fmt::r16_unorm,
                                         usage::unordered_access | usage::shader_resource, "terrain shadows");
  terrain_uav = device->make_view(terrain_shadows, usage::unordered_access,
                                  tex_view(fmt::r16_unorm, 0, 2, resource_view_type::texture_2d_array));
  exposure =
      device->make_texture(o.exposure_width, o.exposure_height, 1, fmt::r32_float, usage::shader_resource, "exposure");
  exposure_srv = device->make_view(exposure, usage::shader_resource, tex_view(fmt::r32_float));
  upload = device->make_buffer(4u << 20, memory_heap::cpu_to_gpu, usage::constant_buffer, "upload");
  lights_buffer = device->make_buffer(o.lights_buffer_size, memory_heap::cpu_to_gpu, usage::constant_buffer, "b13");
  globals_buffer = device->make_buffer(5632, memory_heap::cpu_to_gpu, usage::constant_buffer, "b12");

  // Layouts: graphics {table t0-t1 + b12, push b0, push b1}; compute {table b13, t9-t10, u0}.
  static const descriptor_range graphics_ranges[2] = {
      {0, 0, 0, 2, stage::all_graphics, 1, descriptor_type::shader_resource_view},
      {2, 12, 0, 1, stage::all_graphics, 1, descriptor_type::constant_buffer}};
  pipeline_layout_param gp[3];
  gp[0].type = pipeline_layout_param_type::descriptor_table;
  gp[0].descriptor_table = {2, graphics_ranges};
  gp[1].type = pipeline_layout_param_type::push_descriptors;
  gp[1].push_descriptors = {0, 0, 0, 1, stage::all_graphics, 1, descriptor_type::constant_buffer};
  gp[2].type = pipeline_layout_param_type::push_descriptors;
  gp[2].push_descriptors = {0, 1, 0, 1, stage::all_graphics, 1, descriptor_type::constant_buffer};
  graphics_layout = device->game_create_pipeline_layout(3, gp);
  static const descriptor_range compute_ranges[3] = {
      {0, 13, 0, 1, stage::compute, 1, descriptor_type::constant_buffer},
      {1, 9, 0, 2, stage::compute, 1, descriptor_type::shader_resource_view},
      {3, 0, 0, 1, stage::compute, 1, descriptor_type::unordered_access_view}};
  pipeline_layout_param cp[1];
  cp[0].type = pipeline_layout_param_type::descriptor_table;
  cp[0].descriptor_table = {3, compute_ranges};
  compute_layout = device->game_create_pipeline_layout(1, cp);

  auto graphics_pipeline = [&](uint32_t ps_hash) {
    std::vector<uint8_t> vs = bytecode_with_hash(0x11110000u + ps_hash % 997, 48, 0x56);
    std::vector<uint8_t> ps = bytecode_with_hash(ps_hash, 80, 0x50);
    shader_desc v{vs.data(), vs.size(), nullptr}, p{ps.data(), ps.size(), nullptr};
    pipeline_subobject so[2] = {{pipeline_subobject_type::vertex_shader, 1, &v},
                                {pipeline_subobject_type::pixel_shader, 1, &p}};
    return device->game_create_pipeline(graphics_layout, 2, so);
  };
  gbuffer_pipeline = graphics_pipeline(0x6B0FF3E1u);
  shadow_pipeline = graphics_pipeline(0x5AD0C0DEu);
  post_pipeline = graphics_pipeline(o.post_shader);
  filler_pipeline = graphics_pipeline(0x0F111E12u);
  lighting_pipeline = device->game_create_shader_pipeline(
      pipeline_subobject_type::compute_shader, bytecode_with_hash(o.lighting_shader, 96, 0x43), compute_layout);
  terrain_pipeline = device->game_create_shader_pipeline(
      pipeline_subobject_type::compute_shader, bytecode_with_hash(o.terrain_shader, 96, 0x54), compute_layout);

  // The descriptors, written once as the game does at load.
  heap = device->make_descriptor_heap(4096);
  gbuffer_table = device->table_at(heap, 0);
  post_table = device->table_at(heap, 8);
  lighting_table = device->table_at(heap, 16);
  terrain_table = device->table_at(heap, 24);
  buffer_range globals_range{globals_buffer, 0, 5632};
  buffer_range lights_range{lights_buffer, o.lights_offset,
                            o.lights_range_size != 0 ? o.lights_range_size : o.lights_buffer_size};
  resource_view gbuffer_srvs[2] = {exposure_srv, exposure_srv};
  resource_view light_srvs[2] = {atlas_srv, cubes_srv};
  descriptor_table_update updates[6] = {{gbuffer_table, 0, 0, 2, descriptor_type::shader_resource_view, gbuffer_srvs},
                                        {gbuffer_table, 2, 0, 1, descriptor_type::constant_buffer, &globals_range},
                                        {lighting_table, 0, 0, 1, descriptor_type::constant_buffer, &lights_range},
                                        {lighting_table, 1, 0, 2, descriptor_type::shader_resource_view, light_srvs},
                                        {terrain_table, 1, 0, 2, descriptor_type::shader_resource_view, light_srvs},
                                        {terrain_table, 3, 0, 1, descriptor_type::unordered_access_view, &terrain_uav}};
  device->game_update_descriptors(6, updates);
  write_post_table();

  std::vector<float> globals(352 * 4, 0.0f);
  const float haze[3][3] = {{3.86f, 5.4f, 6.82f}, {1.71f, 5.86f, 9.87f}, {3.72f, 10.18f, 17.4f}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) globals[(39 + r) * 4 + k] = haze[r][k];
  globals[38 * 4 + 0] = sun_dir[0];
  globals[38 * 4 + 1] = sun_dir[1];
  globals[38 * 4 + 2] = sun_dir[2];
  globals[43 * 4 + 0] = 0.0004f;
  globals[43 * 4 + 1] = 0.03f;
  device->write_buffer(globals_buffer, 0, globals.data(), globals.size() * sizeof(float));

  set_view_sizes();
  if (o.scene) {
    make_scene();
    const SceneView start = sim::scene_view(camera_on_path(0));
    const Vec3 p = start.camera.position;
    camera[0] = p.x, camera[1] = p.y, camera[2] = p.z;
    yaw = start.camera.yaw;
    pitch = start.camera.pitch;
    sun_dir[0] = start.sun_dir.x, sun_dir[1] = start.sun_dir.y, sun_dir[2] = start.sun_dir.z;
    sun_color[0] = start.sun_color.x, sun_color[1] = start.sun_color.y, sun_color[2] = start.sun_color.z;
  }
}

void Game::make_sized_textures() {
  using namespace host;
  const GameOptions& o = options;
  const uint32_t rt = usage::render_target | usage::shader_resource;
  const uint32_t target_width = o.gbuffer_target_width != 0 ? o.gbuffer_target_width : o.render_width;
  const uint32_t target_height = o.gbuffer_target_height != 0 ? o.gbuffer_target_height : o.render_height;
  for (int i = 0; i < 4; ++i) {
    gbuffer_targets[i] = device->make_texture(target_width, target_height, 1, fmt::r8g8b8a8_unorm, rt, "gbuffer");
    gbuffer_rtvs[i] = device->make_view(gbuffer_targets[i], usage::render_target, tex_view(fmt::r8g8b8a8_unorm));
  }
  const uint32_t ds = usage::depth_stencil | usage::shader_resource | usage::copy_source;
  depth = device->make_texture(o.render_width, o.render_height, 1, o.depth_format, ds, "depth");
  depth_dsv = device->make_view(depth, usage::depth_stencil, tex_view(o.depth_format));
  game_depth_copy = device->make_texture(o.render_width, o.render_height, 1, o.depth_format,
                                         usage::copy_dest | usage::shader_resource, "game depth copy");
  image = device->make_texture(o.image_width, o.image_height, 1, fmt::r16g16b16a16_float, rt | usage::unordered_access,
                               "hdr image");
  image_srv = device->make_view(image, usage::shader_resource, tex_view(fmt::r16g16b16a16_float));
  ldr_target = device->make_texture(o.image_width, o.image_height, 1, fmt::r8g8b8a8_unorm, rt, "ldr");
  ldr_rtv = device->make_view(ldr_target, usage::render_target, tex_view(fmt::r8g8b8a8_unorm));
}

void Game::make_shadow_map() {
  using namespace host;
  const GameOptions& o = options;
  const uint32_t ds = usage::depth_stencil | usage::shader_resource | usage::copy_source;
  shadow_map = device->make_texture(o.shadow_width, o.shadow_width, o.cascade_layers, fmt::r32_typeless, ds, "shadows");
  for (uint32_t c = 0; c < o.cascade_layers && c < 8; ++c)
    shadow_dsvs[c] = device->make_view(shadow_map, usage::depth_stencil,
                                       tex_view(fmt::d32_float, c, 1, resource_view_type::texture_2d_array));
}

void Game::set_view_sizes() {
  const GameOptions& o = options;
  view_width_ = o.viewport_width != 0 ? std::min(o.viewport_width, o.render_width) : o.render_width;
  view_height_ = o.viewport_height != 0 ? std::min(o.viewport_height, o.render_height) : o.render_height;
  // An upscaler fills the whole image from the viewport's part of the depth; without one the
  // image is the depth's size and the scene fills the same part of it.
  const bool upscaled = o.image_width != o.render_width || o.image_height != o.render_height;
  image_view_width_ = upscaled ? o.image_width : view_width_;
  image_view_height_ = upscaled ? o.image_height : view_height_;
}

void Game::make_scene() {
  const GameOptions& o = options;
  SceneSizes sizes;  // the scene as big as its part of the images
  sizes.render_width = view_width_;
  sizes.render_height = view_height_;
  sizes.image_width = image_view_width_;
  sizes.image_height = image_view_height_;
  sizes.shadow_width = o.shadow_width;
  sizes.cascades = std::min(o.cascade_layers, 4u);
  sizes.atlas_width = o.atlas_width;
  scene_ = std::make_unique<Scene>(sizes);
  placed_generation_ = 0;
}

void Game::write_post_table() {
  using namespace host;
  buffer_range globals_range{globals_buffer, 0, 5632};
  resource_view post_srvs[2] = {image_srv, exposure_srv};
  descriptor_table_update updates[2] = {{post_table, 0, 0, 2, descriptor_type::shader_resource_view, post_srvs},
                                        {post_table, 2, 0, 1, descriptor_type::constant_buffer, &globals_range}};
  device->game_update_descriptors(2, updates);
}

void Game::resize(uint32_t render_width, uint32_t render_height, uint32_t image_width, uint32_t image_height) {
  for (host::resource_view v : gbuffer_rtvs) device->destroy_resource_view(v);
  for (host::resource_view v : {depth_dsv, image_srv, ldr_rtv}) device->destroy_resource_view(v);
  for (host::resource r : gbuffer_targets) device->game_destroy_resource(r);
  for (host::resource r : {depth, game_depth_copy, image, ldr_target}) device->game_destroy_resource(r);
  options.render_width = render_width;
  options.render_height = render_height;
  options.image_width = image_width;
  options.image_height = image_height;
  make_sized_textures();
  write_post_table();
  set_view_sizes();
  if (scene_) make_scene();
}

void Game::remake_shadow_map() {
  for (uint32_t c = 0; c < options.cascade_layers && c < 8; ++c) device->destroy_resource_view(shadow_dsvs[c]);
  device->game_destroy_resource(shadow_map);
  make_shadow_map();
  placed_generation_ = 0;  // the scene's cascades go into the new one
}

Game::~Game() = default;

SceneView Game::scene_view() const {
  SceneView v;
  v.camera = {{camera[0], camera[1], camera[2]}, yaw, pitch};
  v.sun_dir = {sun_dir[0], sun_dir[1], sun_dir[2]};
  v.sun_color = {sun_color[0], sun_color[1], sun_color[2]};
  v.night = night;
  return v;
}

namespace {

// A texture of `full_width` x `full_height` texels of `texel` bytes holding `part` in its
// top-left corner and `rest` (one texel) everywhere else.
std::vector<uint8_t> with_part(const void* part, uint32_t part_width, uint32_t part_height, uint32_t full_width,
                               uint32_t full_height, uint32_t texel, const void* rest) {
  const size_t row = size_t{full_width} * texel, part_row = size_t{part_width} * texel;
  std::vector<uint8_t> full(row * full_height);
  if (part_width == full_width && part_height == full_height) {
    std::memcpy(full.data(), part, full.size());
    return full;
  }
  for (size_t at = 0; at < full.size(); at += texel) std::memcpy(full.data() + at, rest, texel);
  for (uint32_t y = 0; y < part_height; ++y)
    std::memcpy(full.data() + row * y, static_cast<const uint8_t*>(part) + part_row * y, part_row);
  return full;
}

const uint16_t image_leftovers[4] = {0x3400, 0x3400, 0x3400, 0x3C00};  // 0.25 grey, alpha 1

}  // namespace

void Game::place_scene() {
  if (!scene_) return;
  const SceneFrame& f = scene_->render(scene_view());
  // The constant buffers and the images the game makes anew every frame.
  device->write_buffer(globals_buffer, 0, f.globals.data(), f.globals.size() * sizeof(float));
  device->write_buffer(lights_buffer, 0, f.lighting.data(),
                       std::min<size_t>(f.lighting.size() * sizeof(float), options.lights_buffer_size));
  place_part(image, f.image.data(), image_view_width_, image_view_height_, options.image_width, options.image_height, 8,
             image_leftovers);
  device->write_texture(exposure, 0, &f.exposure, sizeof(float));
  if (f.generation == placed_generation_) return;
  // What only a new view changes.
  placed_generation_ = f.generation;
  const float sky = 0.0f;
  place_part(depth, f.depth.data(), view_width_, view_height_, options.render_width, options.render_height, 4, &sky);
  const size_t layer = size_t{options.shadow_width} * options.shadow_width;
  for (uint32_t c = 0; c < scene_->sizes().cascades; ++c)
    device->write_texture(shadow_map, c, f.cascades.data() + layer * c, layer * sizeof(float));
  const size_t level = size_t{scene_->sizes().terrain_width} * scene_->sizes().terrain_width;
  for (uint32_t i = 0; i < scene_->sizes().terrain_levels; ++i)
    device->write_texture(terrain_shadows, i, f.terrain.data() + level * i, level * sizeof(uint16_t));
  device->write_texture(atlas, 0, f.atlas.data(), f.atlas.size() * sizeof(uint16_t));
}

void Game::place_part(host::resource texture, const void* part, uint32_t part_width, uint32_t part_height,
                      uint32_t full_width, uint32_t full_height, uint32_t texel, const void* rest) {
  if (part_width == full_width && part_height == full_height) {
    device->write_texture(texture, 0, part, size_t{full_width} * full_height * texel);
    return;
  }
  const std::vector<uint8_t> full = with_part(part, part_width, part_height, full_width, full_height, texel, rest);
  device->write_texture(texture, 0, full.data(), full.size());
}

std::vector<uint8_t> Game::image_as_placed() const {
  if (!scene_) return {};
  const SceneFrame& f = scene_->render(scene_view());
  return with_part(f.image.data(), image_view_width_, image_view_height_, options.image_width, options.image_height, 8,
                   image_leftovers);
}

host::buffer_range Game::upload_constants(const std::vector<float>& data) {
  const uint64_t ring = 4u << 20;
  const uint64_t size = (data.size() * sizeof(float) + 255) & ~uint64_t{255};
  // Blocks of the ring are taken in turn and never overlap until the ring comes round again (one
  // that would run past its end is given up for the next from its start), as the game's own
  // upload ring does: no recording thread writes where another thread's draw is being read. The
  // cursor modulo (ring - size) gave blocks of different sizes overlapping places.
  uint64_t offset = 0;
  for (;;) {
    offset = upload_cursor_.fetch_add(size) % ring;
    if (offset + size <= ring) break;
  }
  host::buffer_range r{upload, offset, size};
  device->write_buffer(upload, offset, data.data(), data.size() * sizeof(float));
  return r;
}

void Game::write_view_constants(std::vector<float>* b0, std::vector<float>* b1) const {
  b0->assign(64 * 4, 0.0f);
  b1->assign(49 * 4, 0.0f);
  if (scene_) {
    view_constants(scene_view(), static_cast<float>(view_width_) / static_cast<float>(view_height_), b0->data(),
                   b1->data());
    return;
  }
  for (int k = 0; k < 3; ++k) {
    (*b0)[9 * 4 + k] = sun_dir[k];
    (*b0)[10 * 4 + k] = sun_color[k];
    (*b1)[36 * 4 + k] = camera[k];
  }
  (*b1)[36 * 4 + 3] = 1.0f;
  const float f[3] = {std::cos(yaw), std::sin(yaw), 0.0f};
  const float r[3] = {std::sin(yaw), -std::cos(yaw), 0.0f};
  const float sx = 1.0f / std::tan(0.6f) / (16.0f / 9.0f), sy = 1.0f / std::tan(0.6f), znear = 0.2f;
  float* m = &(*b1)[45 * 4];
  for (int k = 0; k < 3; ++k) {
    m[0 * 4 + k] = sx * r[k];
    m[1 * 4 + k] = sy * (k == 2 ? 1.0f : 0.0f);
    m[3 * 4 + k] = f[k];
  }
  m[2 * 4 + 3] = znear;  // reversed depth: z / w = near / distance
}

void Game::write_cascade_constants(uint32_t cascade, std::vector<float>* rows) const {
  rows->assign(16, 0.0f);
  if (scene_) {
    const Rows r = cascade_rows(scene_view(), cascade, options.shadow_width);
    std::memcpy(rows->data(), r.m, sizeof(r.m));
    return;
  }
  const float scale = 1.0f / (20.0f * static_cast<float>(1u << (2 * cascade)));
  (*rows)[0] = scale;
  (*rows)[3] = -camera[0] * scale;
  (*rows)[5] = scale;
  (*rows)[7] = -camera[1] * scale;
  (*rows)[10] = -0.001f;
  (*rows)[11] = 0.5f;
  (*rows)[15] = 1.0f;
}

void Game::record_gbuffer(CommandList* list) {
  using namespace host;
  const uint32_t targets = options.gbuffer_target_count < 4 ? options.gbuffer_target_count : 4;
  list->game_bind_render_targets(targets, gbuffer_rtvs, depth_dsv);
  list->game_bind_viewport(0, 0, static_cast<float>(view_width_), static_cast<float>(view_height_));
  list->game_bind_pipeline(pipeline_stage::all, gbuffer_pipeline);
  list->game_bind_descriptor_tables(stage::all_graphics, graphics_layout, 0, 1, &gbuffer_table);
  std::vector<float> b0, b1;
  write_view_constants(&b0, &b1);
  if (edit_view_constants) edit_view_constants(&b0, &b1);
  list->game_push_cbv(stage::all_graphics, graphics_layout, 1, upload_constants(b0));
  list->game_push_cbv(stage::all_graphics, graphics_layout, 2, upload_constants(b1));
  for (int i = 0; i < 8; ++i) list->game_draw_indexed(3000);
}

void Game::record_depth_copy(CommandList* list) {
  list->game_barrier(depth, host::usage::depth_stencil_write, host::usage::copy_source);
  list->game_copy_resource(depth, game_depth_copy);
  list->game_barrier(depth, host::usage::copy_source, host::usage::depth_stencil_write);
}

void Game::record_cascades(CommandList* list) {
  using namespace host;
  list->game_barrier(shadow_map, usage::shader_resource_pixel, usage::depth_stencil_write);
  for (uint32_t c = 0; c < options.cascade_layers && c < 8; ++c) {
    list->game_bind_render_targets(0, nullptr, shadow_dsvs[c]);
    list->game_bind_viewport(0, 0, static_cast<float>(options.shadow_width), static_cast<float>(options.shadow_width));
    list->game_bind_pipeline(pipeline_stage::all, shadow_pipeline);
    std::vector<float> rows;
    write_cascade_constants(c, &rows);
    if (edit_cascade_constants) edit_cascade_constants(c, &rows);
    std::vector<float> b1(49 * 4, 0.0f);
    std::memcpy(b1.data(), rows.data(), rows.size() * sizeof(float));
    list->game_push_cbv(stage::all_graphics, graphics_layout, 2, upload_constants(b1));
    for (int i = 0; i < 4; ++i) list->game_draw_indexed(1200);
  }
  list->game_barrier(shadow_map, usage::depth_stencil_write, usage::shader_resource_pixel);
}

void Game::record_lighting(CommandList* list) {
  list->game_bind_pipeline(host::pipeline_stage::all, lighting_pipeline);
  list->game_bind_descriptor_tables(host::stage::compute, compute_layout, 0, 1, &lighting_table);
  list->game_dispatch((options.render_width + 15) / 16, (options.render_height + 15) / 16, 1);
}

void Game::record_terrain(CommandList* list) {
  list->game_bind_pipeline(host::pipeline_stage::all, terrain_pipeline);
  list->game_bind_descriptor_tables(host::stage::compute, compute_layout, 0, 1, &terrain_table);
  list->game_dispatch(64, 64, 1);
}

void Game::record_post(CommandList* list) {
  using namespace host;
  list->game_barrier(image, usage::render_target, usage::shader_resource_pixel);
  list->game_bind_render_targets(1, &ldr_rtv, resource_view{});
  list->game_bind_viewport(0, 0, static_cast<float>(options.image_width), static_cast<float>(options.image_height));
  list->game_bind_pipeline(pipeline_stage::all, post_pipeline);
  list->game_bind_descriptor_tables(stage::all_graphics, graphics_layout, 0, 1, &post_table);
  list->game_draw(3);
}

void Game::record_filler(CommandList* list, uint32_t draws, uint32_t writes) {
  using namespace host;
  list->game_bind_pipeline(pipeline_stage::all, filler_pipeline);
  std::vector<float> b0(64, 1.0f);
  buffer_range cb = upload_constants(b0);
  uint32_t per_draw_writes = draws == 0 ? 0 : writes / draws;
  for (uint32_t i = 0; i < draws; ++i) {
    if (per_draw_writes > 0) {
      resource_view views[8];
      for (auto& v : views) v = exposure_srv;
      descriptor_table table = device->table_at(heap, 64 + (i % 256) * 8);
      uint32_t n = per_draw_writes > 8 ? 8 : per_draw_writes;
      descriptor_table_update u{table, 0, 0, n, descriptor_type::shader_resource_view, views};
      device->game_update_descriptors(1, &u);
    }
    list->game_bind_descriptor_tables(stage::all_graphics, graphics_layout, 0, 1, &gbuffer_table);
    list->game_push_cbv(stage::all_graphics, graphics_layout, 1, cb);
    list->game_draw_indexed(300);
  }
}

void Game::play_frame() {
  place_scene();
  const size_t n = lists.size();
  auto part_list = [&](size_t part) { return part < n ? part : n - 1; };
  auto record = [&](size_t index) {
    CommandList* l = lists[index];
    l->game_reset();
    if (options.gbuffer && part_list(0) == index) record_gbuffer(l);
    if (options.depth_copy && part_list(0) == index) record_depth_copy(l);
    if (options.cascades && part_list(1) == index) record_cascades(l);
    if (options.lighting && part_list(2) == index) record_lighting(l);
    if (options.terrain && part_list(2) == index) record_terrain(l);
    record_filler(l, options.filler_draws / static_cast<uint32_t>(n),
                  options.filler_descriptor_writes / static_cast<uint32_t>(n));
    if (options.post && index == n - 1) record_post(l);
  };
  if (n == 1) {
    record(0);
  } else {
    if (recorders_ == nullptr)
      recorders_ = std::make_unique<RecordingThreads>(n, std::chrono::microseconds{options.worker_spin_us});
    recorders_->run(record);
  }
  for (CommandList* l : lists) queue->game_execute(l);
  present();
}

void Game::present() {
  effects_list->clear_commands();  // the host records its effects afresh each frame
  host.present(queue, swapchain, runtime, effects_list);
  host.advance_ms(16);
  ++frame;
}

}  // namespace sim
