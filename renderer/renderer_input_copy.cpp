/*
 * Carries one render's inputs from the GPU to a capture through the shared InputCopyState, whose
 * stage says which step is allowed next. A request sets the stage to wanted; a render then turns
 * its inputs into a plan, a list of parts with fixed offsets in one read-back buffer. The
 * recording functions and the unpacking both walk that same plan, so they agree on where each byte
 * lies. Polling waits out the lag, maps the buffer, unpacks it and returns the stage to idle.
 * Functions ending in renderer_locked expect the caller to hold the renderer lock; the public ones
 * without that ending take it themselves, except input_copy_wanted.
 */
#include "renderer/renderer_input_copy.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "renderer/renderer_build.hpp"
#include "renderer/renderer_lights_dump.hpp"
#include "renderer/renderer_recording.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {
namespace {

constexpr uint32_t copy_source = host::usage::copy_source;
constexpr uint32_t unordered_access = host::usage::unordered_access;
constexpr uint32_t cube_faces = 6;

// Rounds up by division, so `to` need not be a power of two but must not be zero: align_up(4000,
// 256) is 4096, and 4096 stays 4096.
uint64_t align_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// The words are set into the middle of the failure sentence in add_texture; buffer parts never
// fail there, so they share the default.
const char* part_words(InputPart part) {
  switch (part) {
    case InputPart::depth:
      return "the depth copy";
    case InputPart::shadow_map:
      return "the sun's shadow map";
    case InputPart::image_before:
      return "the game's image";
    case InputPart::terrain:
      return "the terrain shadows";
    case InputPart::atlas:
      return "the point-light atlas";
    case InputPart::cubes:
      return "the point-light cubes";
    default:
      return "a buffer";
  }
}

// A texture part: every layer, or those `layers` lists when it is not null. False (with the
// reason) for a format a copy cannot take.
bool add_texture(host::device* device, InputPart part, host::resource texture, uint32_t state,
                 const std::vector<uint32_t>* layers, std::vector<InputPlanPart>* plan, base::FixedText<200>* why) {
  // The part is built in a local and pushed last, so a refusal leaves the plan as it was. That
  // lets make_plan ignore a failed optional texture.
  const host::resource_desc d = device->resource_desc_of(texture);
  InputPlanPart p;
  p.part = part;
  p.source = texture;
  p.state = state;
  p.format = d.texture.format;
  p.width = d.texture.width;
  p.height = d.texture.height;
  p.layers = d.texture.depth_or_layers == 0 ? 1 : d.texture.depth_or_layers;
  p.levels = d.texture.levels == 0 ? 1 : d.texture.levels;
  p.texel_bytes = input_texel_bytes(p.format);
  // A texel size of 0 is how input_texel_bytes says it does not know the format; going on with it
  // would later divide the row pitch by zero.
  if (p.texel_bytes == 0 || p.width == 0 || p.height == 0) {
    why->format("The light's inputs were not kept: %s is of format %u, which a capture cannot copy", part_words(part),
                p.format);
    return false;
  }
  if (layers == nullptr) {
    for (uint32_t l = 0; l < p.layers; ++l) p.stored_layers.push_back(l);
  } else {
    // Keeps the stored layers strictly ascending and inside the texture: with 6 layers, a list of
    // 0, 1, 1, 7 stores 0 and 1.
    for (uint32_t l : *layers)
      if (l < p.layers && (p.stored_layers.empty() || l > p.stored_layers.back())) p.stored_layers.push_back(l);
    if (p.stored_layers.empty()) return true;  // no layer in use: nothing to keep
  }
  // Layout of one part, worked in 64 bits before narrowing. For 100 by 3 texels of 2 bytes, a row
  // of 200 bytes gets a pitch of 256, three rows make 768, and the layer stride becomes 1024; six
  // stored layers take 6144 bytes.
  p.row_pitch = static_cast<uint32_t>(align_up(uint64_t{p.width} * p.texel_bytes, input_copy_row_pitch));
  p.layer_stride = align_up(uint64_t{p.row_pitch} * p.height, input_copy_placement);
  p.bytes = p.layer_stride * p.stored_layers.size();
  plan->push_back(std::move(p));
  return true;
}

// The source handle stays empty, and that is how the texture recording and unpack tell a buffer
// part from a texture.
void add_buffer(InputPart part, uint64_t bytes, std::vector<InputPlanPart>* plan) {
  InputPlanPart p;
  p.part = part;
  p.bytes = bytes;
  plan->push_back(std::move(p));
}

// The parts a render with these inputs copies, laid out one after the other; `cubes` the cubes in
// use (null: not known, every layer is copied). False (with the reason) when a texture the light
// needs cannot be copied.
bool make_plan(host::device* device, const LightInputs& in, const InputsRead& read, const std::vector<uint32_t>* cubes,
               std::vector<InputPlanPart>* plan, base::FixedText<200>* why) {
  const Renderer& r = renderer_state();
  plan->clear();
  // The inputs carry the depth as a view, so its texture is looked up here. It is planned as
  // resting in the shader-resource state, which the copy leaves and returns to.
  const host::resource depth = device->resource_of(in.depth_view);
  if (!add_texture(device, InputPart::depth, depth, host::usage::shader_resource, nullptr, plan, why) ||
      !add_texture(device, InputPart::shadow_map, in.shadow_map, in.shadow_state, nullptr, plan, why) ||
      !add_texture(device, InputPart::image_before, in.image, in.image_state, nullptr, plan, why))
    return false;
  // The optional ones only as the light read them; one it could not copy is left out.
  base::FixedText<200> ignored;
  // The parts are added in InputPart order from here to the end; the finished capture lists them
  // in the order of the plan.
  if (read.terrain) add_texture(device, InputPart::terrain, in.terrain, in.terrain_state, nullptr, plan, &ignored);
  if (read.atlas) add_texture(device, InputPart::atlas, in.atlas, in.atlas_state, nullptr, plan, &ignored);
  if (read.cubes) {
    std::vector<uint32_t> layers;
    // Cube 2 becomes layers 12 to 17. A known but empty list yields no layers, and add_texture
    // then adds no part at all; a null pointer instead takes every layer.
    if (cubes != nullptr)
      for (uint32_t cube : *cubes)
        for (uint32_t f = 0; f < cube_faces; ++f) layers.push_back(cube * cube_faces + f);
    add_texture(device, InputPart::cubes, in.cubes, in.cubes_state, cubes != nullptr ? &layers : nullptr, plan,
                &ignored);
  }
  add_buffer(InputPart::light_constants, sizeof(Constants), plan);
  // Both game constant buffers reach the read-back through the copy pass, so without its pipeline
  // there would be nothing to copy from.
  if (in.globals.buffer.handle != 0 && r.copy_globals_pipeline.handle != 0)
    add_buffer(InputPart::game_globals, globals_copy_size, plan);
  if (in.lighting.buffer.handle != 0 && r.copy_globals_pipeline.handle != 0)
    add_buffer(InputPart::game_lighting, lights_dump_size, plan);
  if (read.lights) add_buffer(InputPart::lights_buffer, lights_buffer_size, plan);
  // Each part begins at the first multiple of 512 past the previous one: 704 bytes at offset 1024
  // end at 1728, so the next part begins at 2048.
  uint64_t at = 0;
  for (InputPlanPart& p : *plan) {
    p.offset = at;
    at = align_up(at + p.bytes, input_copy_placement);
  }
  return true;
}

uint64_t plan_bytes(const std::vector<InputPlanPart>& plan) {
  // Used for creating the buffer and again for mapping it. If the last part was set to zero bytes
  // in between, the second result is smaller, but it still covers every part before it.
  return plan.empty() ? 0 : align_up(plan.back().offset + plan.back().bytes, input_copy_placement);
}

// The pointer leads into the plan's vector and holds until the plan is changed; null when this
// render has no such part.
InputPlanPart* part_of(InputCopyState& c, InputPart part) {
  for (InputPlanPart& p : c.plan)
    if (p.part == part) return &p;
  return nullptr;
}

// The copy's buffer goes where a list in flight may still write it: retired like a light texture.
void retire_buffer_renderer_locked(InputCopyState& c) {
  // Leaves the stage and the wanted flag alone: each caller sets them to what follows, while the
  // lock is still held.
  Renderer& r = renderer_state();
  if (c.buffer.handle != 0) r.retired_textures.push_back({r.build_count, c.buffer, {}, {}});
  c.buffer = {};
  c.plan.clear();
}

// Clearing the plan also drops what a failed make_plan had already added. The reason stays until a
// poll fetches it or another failure replaces it.
void fail_renderer_locked(InputCopyState& c, const char* text) {
  retire_buffer_renderer_locked(c);
  c.stage = InputCopyStage::failed;
  c.failure.set(text);
  c.wanted.store(false, std::memory_order_relaxed);
}

// Copies the parts out of the mapped buffer, each tightly packed.
void unpack(const InputCopyState& c, const uint8_t* mapped, CopiedInputs* out) {
  out->parts.clear();
  for (const InputPlanPart& p : c.plan) {
    // Parts are given zero bytes while the buffers are recorded, when their contents turn out not
    // to be available; their place in the buffer holds nothing of use.
    if (p.bytes == 0) continue;  // planned but not recorded
    CopiedPart part;
    part.part = p.part;
    part.texture = p.source.handle != 0;
    if (part.texture) {
      part.format = p.format;
      part.width = p.width;
      part.height = p.height;
      part.layers = p.layers;
      part.texel_bytes = p.texel_bytes;
      part.stored_layers = p.stored_layers;
      // Drops the padding: with 1000 texels of 4 bytes, 4000 bytes are taken from rows lying 4096
      // apart. The destination runs on without gaps over rows and layers, while the source address
      // is worked out anew for each row.
      const size_t row = size_t{p.width} * p.texel_bytes;
      part.bytes.resize(row * p.height * p.stored_layers.size());
      uint8_t* to = part.bytes.data();
      for (size_t l = 0; l < p.stored_layers.size(); ++l)
        for (uint32_t y = 0; y < p.height; ++y, to += row)
          std::memcpy(to, mapped + p.offset + p.layer_stride * l + uint64_t{p.row_pitch} * y, row);
    } else {
      part.bytes.assign(mapped + p.offset, mapped + p.offset + p.bytes);
    }
    out->parts.push_back(std::move(part));
  }
  out->rows = c.rows;
}

}  // namespace

// Each size returned divides the 256-byte row pitch, so the pitch can be given to the copy command
// as a whole number of texels.
uint32_t input_texel_bytes(uint32_t format) {
  switch (format) {
    case host::fmt::r16g16b16a16_typeless:
    case host::fmt::r16g16b16a16_float:
      return 8;
    case host::fmt::r32_typeless:
    case host::fmt::d32_float:
    case host::fmt::r32_float:
      return 4;
    case host::fmt::r16_typeless:
    case host::fmt::r16_float:
    case host::fmt::d16_unorm:
    case host::fmt::r16_unorm:
      return 2;
    default:
      return 0;
  }
}

void request_input_copy() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  InputCopyState& c = r.input_copy;
  // An earlier copy may have been recorded into a list that has not run yet, so its buffer is
  // retired before the stage is set back to wanted.
  retire_buffer_renderer_locked(c);
  c.stage = InputCopyStage::wanted;
  c.wanted.store(true, std::memory_order_relaxed);
}

void cancel_input_copy() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  InputCopyState& c = r.input_copy;
  retire_buffer_renderer_locked(c);
  c.stage = InputCopyStage::idle;
  c.wanted.store(false, std::memory_order_relaxed);
}

// Relaxed order is enough because the flag decides nothing by itself:
// take_input_copy_renderer_locked checks the stage under the lock, so a stale answer cannot start
// a copy.
bool input_copy_wanted() { return renderer_state().input_copy.wanted.load(std::memory_order_relaxed); }

// `out` must be a real object, since it is filled without a check when the copy is ready; `why`
// may be null.
InputCopyPoll poll_input_copy(CopiedInputs* out, std::string* why) {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  InputCopyState& c = r.input_copy;
  switch (c.stage) {
    case InputCopyStage::idle:
      return InputCopyPoll::none;
    case InputCopyStage::wanted:
      return InputCopyPoll::waiting;
    // A failure is reported once: the stage returns to idle, so the next poll answers none.
    case InputCopyStage::failed:
      if (why != nullptr) *why = c.failure.c_str();
      c.stage = InputCopyStage::idle;
      return InputCopyPoll::failed;
    case InputCopyStage::recorded:
      break;
  }
  // The subtraction cannot wrap, because the render that set recorded_at raises the count to it
  // before releasing the lock. If 10 renders came before the copying one, recorded_at is 11, and
  // with a lag of four the copy is readable at 15.
  if (r.renders_recorded - c.recorded_at < readback_lag) return InputCopyPoll::waiting;
  void* data = nullptr;
  if (!c.device->map_buffer_region(c.buffer, 0, plan_bytes(c.plan), host::map_access::read_only, &data) ||
      data == nullptr) {
    // Goes through the common failure path so that the buffer is retired, then reports the reason
    // in this same call instead of leaving it for the next poll.
    fail_renderer_locked(c, "The light's inputs were not kept: their read-back could not be mapped");
    if (why != nullptr) *why = c.failure.c_str();
    c.stage = InputCopyStage::idle;
    return InputCopyPoll::failed;
  }
  unpack(c, static_cast<const uint8_t*>(data), out);
  c.device->unmap_buffer_region(c.buffer);
  // Four renders later no list in flight copies into it any more.
  c.device->destroy_resource(c.buffer);
  c.buffer = {};
  c.plan.clear();
  c.stage = InputCopyStage::idle;
  return InputCopyPoll::ready;
}

uint64_t estimate_input_copy_bytes(bool ask_again) {
  Renderer& r = renderer_state();
  // The flag is set before the stored figure is returned, so the caller gets the result of an
  // earlier asking; the new one shows after a later render. A plan that fails also gives 0.
  if (ask_again) r.input_copy.estimate_wanted.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(r.lock);
  return r.input_copy.estimated_bytes;
}

bool take_input_copy_renderer_locked(host::device* device, const LightInputs& in, const InputsRead& read) {
  Renderer& r = renderer_state();
  InputCopyState& c = r.input_copy;
  base::FixedText<200> why;
  // The exchange clears the flag, so one asking costs one plan. It comes before the stage check
  // because an estimate is wanted without any capture waiting, and it uses its own plan so that
  // c.plan is not disturbed.
  if (c.estimate_wanted.exchange(false, std::memory_order_relaxed)) {
    std::vector<InputPlanPart> plan;  // only while the developer tools show the estimate
    c.estimated_bytes = make_plan(device, in, read, nullptr, &plan, &why) ? plan_bytes(plan) : 0;
  }
  // A render without the game's rows leaves the stage at wanted, and a later render can still take
  // the request.
  if (c.stage != InputCopyStage::wanted || in.kept_rows == nullptr) return false;
  const std::vector<uint32_t>* cubes = in.kept_rows->cubes_known ? &in.kept_rows->cubes_in_use : nullptr;
  if (!make_plan(device, in, read, cubes, &c.plan, &why)) {
    fail_renderer_locked(c, why.c_str());
    return false;
  }
  host::resource_desc desc;
  desc.type = host::resource_type::buffer;
  desc.buffer = {plan_bytes(c.plan), 0};
  // Direct3D 12 keeps read-back memory in the copy-destination state for its whole life, so the
  // buffer is created in that state and no barrier is recorded for it.
  desc.heap = host::memory_heap::gpu_to_cpu;
  desc.usage = host::usage::copy_dest;
  host::resource made;
  if (!device->create_resource(desc, nullptr, host::usage::copy_dest, &made, nullptr) || made.handle == 0) {
    why.format("The light's inputs were not kept: the device refused a read-back buffer of %.1f MB",
               static_cast<double>(desc.buffer.size) / 1e6);
    fail_renderer_locked(c, why.c_str());
    return false;
  }
  // The constants lie in one slot of a ring, so this part needs an offset into its source; the
  // other buffer parts are copied from the start of the renderer's own buffers.
  if (InputPlanPart* p = part_of(c, InputPart::light_constants)) p->source_offset = read.constant_slot;
  c.buffer = made;
  c.device = device;
  // The rows are copied because the poll hands them out several renders later, long after this
  // render's inputs were in use.
  c.rows = *in.kept_rows;
  c.recorded_at = r.renders_recorded + 1;  // this render counts itself when it ends
  c.stage = InputCopyStage::recorded;
  c.wanted.store(false, std::memory_order_relaxed);
  return true;
}

void record_input_texture_copies_renderer_locked(host::command_list* list) {
  InputCopyState& c = renderer_state().input_copy;
  // Six places, one for each texture kind a plan can hold. A texture already in copy source gets
  // no barrier, since a transition needs two different states.
  BarrierOf<6> in;
  for (const InputPlanPart& p : c.plan)
    if (p.source.handle != 0 && p.state != copy_source) in.add(p.source, p.state, copy_source);
  in.record(list);
  for (const InputPlanPart& p : c.plan) {
    if (p.source.handle == 0) continue;
    // The first level of a layer has the subresource index layer times levels: layer 13 of a
    // texture with 3 levels is 39. Smaller levels are not copied. The row length is passed in
    // texels, so a pitch of 4096 bytes at 4 bytes each is 1024.
    for (size_t l = 0; l < p.stored_layers.size(); ++l)
      list->copy_texture_to_buffer(p.source, p.stored_layers[l] * p.levels, nullptr, c.buffer,
                                   p.offset + p.layer_stride * l, p.row_pitch / p.texel_bytes, p.height);
  }
  in.record(list, true);
}

void record_input_buffer_copies_renderer_locked(host::command_list* list, const LightInputs& in, bool globals_copied) {
  // Runs after the passes, because the lights buffer and the globals buffer are filled by this
  // render's own dispatches. A part that cannot be had gets zero bytes here; its offset and the
  // others stay as planned.
  Renderer& r = renderer_state();
  InputCopyState& c = r.input_copy;
  host::device* device = list->get_device();
  for (InputPlanPart& p : c.plan) {
    switch (p.part) {
      case InputPart::light_constants:
        // The slot as the GPU reads it: the execute may still rewrite it before the list runs.
        list->copy_buffer_region(r.constant_ring, p.source_offset, c.buffer, p.offset, p.bytes);
        break;
      case InputPart::game_globals:
        if (!globals_copied) {
          p.bytes = 0;  // the game's b12 was not copied this render: left out
          break;
        }
        // The renderer's buffers rest in unordered access. The transition makes the copy wait for
        // the shader's writes, and the second one restores the state the next render expects.
        transition(list, r.globals_buffer.buffer, unordered_access, copy_source);
        list->copy_buffer_region(r.globals_buffer.buffer, 0, c.buffer, p.offset, p.bytes);
        transition(list, r.globals_buffer.buffer, copy_source, unordered_access);
        break;
      case InputPart::game_lighting: {
        // The copy pass over the game's lighting constants, block by block, into the lights
        // dump's buffers, then those into the read-back: the game's buffer is only read as
        // constants, whatever memory and state it is in.
        const host::resource_desc game = device->resource_desc_of(in.lighting.buffer);
        // Anything but a buffer counts as size 0, so the loop below stops at its first block.
        const uint64_t size = game.type == host::resource_type::buffer ? game.buffer.size : 0;
        if (!ensure_lights_dump_renderer_locked(device)) {
          p.bytes = 0;
          break;
        }
        // Only two parameters are pushed for each block. The rest persist from the passes recorded
        // earlier in this list with the same layout, so this must not be moved ahead of them.
        list->bind_pipeline(host::pipeline_stage::compute_shader, r.copy_globals_pipeline);
        for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
          const uint64_t offset = in.lighting.offset + uint64_t{lights_dump_block_size} * i;
          // The first test catches an offset that wrapped around; the second keeps size - offset
          // from wrapping. With 20000 bytes from offset 0, blocks 0 to 2 run, and block 3 at 16896
          // stops the loop because only 3104 bytes remain.
          if (offset < in.lighting.offset || offset > size || size - offset < lights_dump_block_size) break;
          push_constants(list, r.light_layout, param_game_globals,
                         {in.lighting.buffer, offset, lights_dump_block_size});
          push_views(list, r.light_layout, param_globals_out, host::descriptor_type::buffer_unordered_access_view, 1,
                     &r.lights_dump[i].view);
          list->dispatch(6, 1, 1);
        }
        // All the buffers are copied, including those whose block did not run; their rows then
        // hold whatever an earlier run left, and the part keeps its full size.
        for (uint32_t i = 0; i < lights_dump_buffer_count; ++i) {
          const host::resource b = r.lights_dump[i].buffer;
          transition(list, b, unordered_access, copy_source);
          list->copy_buffer_region(b, 0, c.buffer, p.offset + uint64_t{lights_dump_block_size} * i,
                                   lights_dump_block_size);
          transition(list, b, copy_source, unordered_access);
        }
        break;
      }
      case InputPart::lights_buffer:
        transition(list, r.lights_buffer.buffer, unordered_access, copy_source);
        list->copy_buffer_region(r.lights_buffer.buffer, 0, c.buffer, p.offset, p.bytes);
        transition(list, r.lights_buffer.buffer, copy_source, unordered_access);
        break;
      default:
        break;
    }
  }
}

void release_input_copy_renderer_locked(host::device* device) {
  InputCopyState& c = renderer_state().input_copy;
  // Destroyed directly and not retired, so no list that copies into it may still be running when
  // this is called.
  if (c.buffer.handle != 0) device->destroy_resource(c.buffer);
  c.buffer = {};
  c.plan.clear();
  c.estimated_bytes = 0;
  // A recorded copy is lost with its buffer, and the next poll reports that. A request still at
  // wanted is kept and can be taken by a later render.
  if (c.stage == InputCopyStage::recorded) {
    c.stage = InputCopyStage::failed;
    c.failure.set("The light's inputs were not kept: the game's device went away before they came back");
  }
}

}  // namespace renderer
