// The GPU backend's execution of a command list: what the list recorded, recorded again into one
// Vulkan command buffer in order, submitted, and waited for.
//
// Direct3D 12's rules that the execution keeps, each a line in errors() when broken:
// - A barrier of the add-on's names the state the resource is in (common, 0, counts as any: it is
//   promoted implicitly). The game's barriers are taken as they come: its driver plays no
//   creation states.
// - What a dispatch reads is in a shader-resource state (or common), what it writes in the
//   unordered-access state; a copy's source in the copy-source state, its destination in the
//   copy-destination state (or common). A resource in the wrong state is used anyway from the
//   general layout, so that one fault does not hide the next.
// - A dispatch the list refused when it was recorded (a parameter of its layout not set since the
//   layout was bound: sim_command_list.hpp) does not run; the list has reported it.
// - A dispatch's pipeline is a compute pipeline that runs here, its descriptors were pushed with
//   the pipeline's own layout, and each descriptor fits its binding (type, bounds, alignment).
//   Only the bindings the pipeline's module declares are looked at: pushed descriptors persist
//   from pass to pass, and those a pass does not read may be stale by then.
// - Debug events begin and end within the list; queries are written before they are resolved.
#include <algorithm>

#include "sim/gpu/sim_gpu_backend.hpp"
#include "sim/gpu/sim_gpu_translate.hpp"
#include "sim/host/sim_bound_state.hpp"
#include "sim/host/sim_command_list.hpp"

namespace sim {
namespace {

namespace tr = gpu_translate;
using gpu::make;

// Covers the kinds whose handlers report through fail_backend_locked; the rest come out as
// "command". A kind that gains a way to fail needs a case here, or its errors lose their name.
const char* kind_name(CommandKind k) {
  switch (k) {
    case CommandKind::barrier:
      return "barrier";
    case CommandKind::dispatch:
      return "dispatch";
    case CommandKind::copy_resource:
      return "copy_resource";
    case CommandKind::copy_buffer_region:
      return "copy_buffer_region";
    case CommandKind::copy_texture_region:
      return "copy_texture_region";
    case CommandKind::copy_texture_to_buffer:
      return "copy_texture_to_buffer";
    case CommandKind::end_debug_event:
      return "end_debug_event";
    case CommandKind::end_query:
      return "end_query";
    case CommandKind::resolve_query_data:
      return "resolve_query_data";
    default:
      return "command";
  }
}

// Every write before reaches every access after, between the stages in `from` and `to`.
void memory_barrier(VkCommandBuffer commands, VkPipelineStageFlags from, VkPipelineStageFlags to) {
  // A global barrier names no buffer or image, so it orders memory but moves no image to another
  // layout; that takes an image barrier.
  VkMemoryBarrier b = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(commands, from, to, 0, 1, &b, 0, nullptr, 0, nullptr);
}

}  // namespace

// Lives for one execute() call, so bindings and open labels never carry over from one list to the
// next. Resource states and written queries do carry over, as they are kept in the device's own
// maps.
struct VulkanGpuDevice::Execution {
  VkCommandBuffer commands = VK_NULL_HANDLE;  // the one command buffer of the list
  BoundState bound;                           // what the list has bound so far
  size_t index = 0;                           // the command being run, for messages
  uint32_t labels = 0;                        // debug events begun and not ended
};

// Holds lock_ for the whole run, which the *_locked steps rely on: no resource, view or pipeline
// can be destroyed while the commands that use it are being recorded. A fault in one command ends
// that command only; it goes to errors_ and the next one still runs.
void VulkanGpuDevice::execute(const std::vector<Command>& commands) {
  std::lock_guard<std::mutex> g(lock_);
  Execution x;
  const bool ran = vulkan_->run([&](VkCommandBuffer cb) {
    x.commands = cb;
    // What the CPU wrote (upload memory, mapped constants) before anything of the list.
    memory_barrier(cb, VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                   VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    // The loop counter is the execution's own index, so a step that fails can name its command
    // without being handed the number.
    for (x.index = 0; x.index < commands.size(); ++x.index) run_command_backend_locked(x, commands[x.index]);
    // The count goes into the message before the loop runs it down to zero. Closing the open
    // labels keeps begins and ends balanced in the command buffer: with two left open, one error
    // line is written and two ends are recorded.
    if (x.labels > 0) {
      error_backend_locked(std::to_string(x.labels) + " debug event(s) begun in the list and never ended");
      for (; x.labels > 0; --x.labels) vulkan_->end_label(cb);
    }
    // Waiting for the device does not by itself make its writes visible to the CPU. This barrier
    // does, so that ticks and texels copied into mapped buffers can be read afterwards.
    memory_barrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT);
    return true;
  });
  if (!ran) error_backend_locked("the device did not run the list");
}

// Sorts the commands into those recorded into Vulkan at once (barriers, copies, labels, queries),
// those only remembered until a dispatch needs them (bindings), and those passed over. The ones
// passed over still count in x.index, so the numbers in messages match positions in the list.
void VulkanGpuDevice::run_command_backend_locked(Execution& x, const Command& c) {
  switch (c.kind) {
    case CommandKind::barrier:
      run_barrier_backend_locked(x, c);
      break;
    case CommandKind::bind_pipeline:
    case CommandKind::push_constants:
    case CommandKind::push_descriptors:
    case CommandKind::bind_descriptor_tables:
      // Applied whoever recorded it, and nothing reaches Vulkan here. The bindings are checked and
      // turned into push constants and descriptors when a dispatch runs, so a wrong binding is
      // reported against the dispatch.
      x.bound.apply(c);
      break;
    case CommandKind::dispatch:
      // The game's own work is not run, nor a dispatch the list refused (already reported).
      if (c.by_addon && !c.refused) run_dispatch_backend_locked(x, c);
      break;
    case CommandKind::copy_resource:
    case CommandKind::copy_buffer_region:
    case CommandKind::copy_texture_region:
      run_copy_backend_locked(x, c);
      break;
    case CommandKind::copy_texture_to_buffer:
      run_copy_to_buffer_backend_locked(x, c);
      break;
    case CommandKind::begin_debug_event:
      vulkan_->begin_label(x.commands, c.label.c_str());
      ++x.labels;
      break;
    case CommandKind::end_debug_event:
      // An end without a begin is not passed on, since it would leave the command buffer's labels
      // unbalanced; the count also stays clear of wrapping below zero.
      if (x.labels == 0) {
        fail_backend_locked(x, c.kind, "no debug event is open");
      } else {
        vulkan_->end_label(x.commands);
        --x.labels;
      }
      break;
    case CommandKind::end_query:
    case CommandKind::resolve_query_data:
      run_query_backend_locked(x, c);
      break;
    default:  // draws, render targets, viewports: nothing is rasterised
      break;
  }
}

// The index counts from zero over the whole list, so the thirteenth command, a dispatch, reads
// "command 12 (dispatch): ...".
void VulkanGpuDevice::fail_backend_locked(const Execution& x, CommandKind kind, const std::string& text) {
  error_backend_locked("command " + std::to_string(x.index) + " (" + kind_name(kind) + "): " + text);
}

void VulkanGpuDevice::run_barrier_backend_locked(Execution& x, const Command& c) {
  std::vector<VkImageMemoryBarrier> images;
  // The values hold all the old states first, then all the new ones. With a count of 2, resource 0
  // goes from values[0] to values[2] and resource 1 from values[1] to values[3]. The extra bounds
  // stop the loop when either array is shorter than the count promises.
  for (uint32_t i = 0; i < c.count && i < c.handles.size() && c.count + i < c.values.size(); ++i) {
    auto it = resources_.find(c.handles[i]);
    if (it == resources_.end()) {
      fail_backend_locked(x, c.kind, "resource " + hex_text(c.handles[i]) + " does not exist");
      continue;
    }
    Resource& r = it->second;
    const uint32_t from = c.values[i], to = c.values[c.count + i];
    // A buffer has no image layout and its state is not tracked here, so the add-on's state names
    // are not checked for buffers either.
    if (r.image == VK_NULL_HANDLE) continue;  // buffers: the memory barrier below is theirs
    // Only reported: the barrier is still carried out, so that one wrong state does not bring
    // further errors from the commands after it.
    if (c.by_addon && r.state != from && r.state != 0)
      fail_backend_locked(x, c.kind,
                          "resource " + hex_text(c.handles[i]) + " moves from state " + hex_text(from) + " but is in " +
                              hex_text(r.state));
    // The old layout comes from the tracked state and not from the command's `from`. Vulkan needs
    // the layout the image is really in, and a wrong `from` would otherwise put its contents at
    // risk.
    images.push_back(whole_image_barrier(r.image, tr::layout_of(r.state), tr::layout_of(to)));
    r.state = to;
  }
  // Recorded even when no image moves, so a barrier on buffers alone, or one that keeps a resource
  // in its state, still makes earlier writes visible to later work.
  VkMemoryBarrier memory = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  memory.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  memory.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(x.commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                       &memory, 0, nullptr, static_cast<uint32_t>(images.size()), images.data());
}

// ---- Dispatches ---------------------------------------------------------------------------

void VulkanGpuDevice::run_dispatch_backend_locked(Execution& x, const Command& c) {
  // Finds nothing both for a handle that never became a pipeline here and for a list that has
  // bound none yet.
  auto pit = pipelines_.find(x.bound.pipeline);
  if (pit == pipelines_.end()) {
    fail_backend_locked(x, c.kind,
                        "pipeline " + hex_text(x.bound.pipeline) +
                            " does not run here (not a compute pipeline of SPIR-V with a layout of push parameters)");
    return;
  }
  Pipeline& p = pit->second;
  // The pipeline keeps only the layout's handle, so the layout may be gone by now and has to be
  // looked up for each dispatch.
  auto lit = layouts_.find(p.layout);
  if (lit == layouts_.end()) {
    fail_backend_locked(x, c.kind, "the layout of pipeline " + hex_text(x.bound.pipeline) + " was destroyed");
    return;
  }
  const BoundRoot& root = x.bound.compute;
  // Compared only when something was pushed, so a shader that takes no parameters can run without
  // a layout bound.
  if (!root.params.empty() && root.layout != p.layout) {
    fail_backend_locked(
        x, c.kind,
        "descriptors were pushed with layout " + hex_text(root.layout) + ", the pipeline's is " + hex_text(p.layout));
    return;
  }
  // One format for each storage image of the module, filled in from the views while the
  // descriptors are written. That must come before the variant is chosen, since the formats are
  // its key: the same shader writing views of two different formats runs as two pipelines.
  std::vector<uint32_t> formats(p.storage_bindings.size(), 0);
  if (!write_descriptors_backend_locked(x, lit->second, x.bound, &formats, p)) return;
  const Variant* v = variant_backend_locked(p, lit->second, formats);
  if (v == nullptr) return;
  // The constants and descriptors were recorded just before, against the same layout, so binding
  // the pipeline now leaves them in place.
  vkCmdBindPipeline(x.commands, VK_PIPELINE_BIND_POINT_COMPUTE, v->pipeline);
  vkCmdDispatch(x.commands, c.x, c.y, c.z);
}

// Walks every bound parameter, checks it against the layout, and pushes constants at once but
// descriptors together at the end. The first fault that makes a descriptor unusable returns false
// and the dispatch is dropped; a wrong resource state is only reported. Constants already recorded
// do not matter then, as the next dispatch pushes its own again. The binary search below needs the
// pipeline's declared_bindings in ascending order.
bool VulkanGpuDevice::write_descriptors_backend_locked(Execution& x, const Layout& layout, const BoundState& bound,
                                                       std::vector<uint32_t>* storage_formats,
                                                       const Pipeline& pipeline) {
  const VkDeviceSize uniform_alignment = vulkan_->properties().limits.minUniformBufferOffsetAlignment;
  const VkDeviceSize uniform_range = vulkan_->properties().limits.maxUniformBufferRange;
  size_t total = 0;
  // An upper bound: each handle or range adds at most one entry to one of the two info arrays, and
  // skipped bindings add none.
  for (const auto& [index, bp] : bound.compute.params) total += bp.handles.size() + bp.ranges.size();
  std::vector<VkWriteDescriptorSet> writes;
  std::vector<VkDescriptorImageInfo> images;
  std::vector<VkDescriptorBufferInfo> buffers;
  images.reserve(total);  // the writes point into these: no reallocation
  buffers.reserve(total);

  for (const auto& [index, bp] : bound.compute.params) {
    const std::string param = "parameter " + std::to_string(index);
    if (index >= layout.params.size()) {
      fail_backend_locked(x, CommandKind::dispatch, param + " is not in the pipeline's layout");
      return false;
    }
    const LayoutParam& lp = layout.params[index];
    if (bp.kind == BoundParam::Kind::table) {
      fail_backend_locked(x, CommandKind::dispatch, param + " is a descriptor table, which this device does not run");
      return false;
    }
    // Catches the mix-up both ways: constants pushed where the layout has descriptors, and
    // descriptors where it has constants.
    if ((bp.kind == BoundParam::Kind::constants) != (lp.type == host::pipeline_layout_param_type::push_constants)) {
      fail_backend_locked(x, CommandKind::dispatch, param + " was pushed as other than the layout has it");
      return false;
    }
    if (bp.kind == BoundParam::Kind::constants) {
      // Fewer values than the layout has are accepted, and only those given are pushed. Five
      // values make 20 bytes, written at the parameter's own offset in the block.
      if (bp.values.size() > lp.constants_count) {
        fail_backend_locked(x, CommandKind::dispatch, param + " holds more constants than the layout has");
        return false;
      }
      if (!bp.values.empty())
        vkCmdPushConstants(x.commands, layout.layout, VK_SHADER_STAGE_COMPUTE_BIT, lp.constants_offset,
                           static_cast<uint32_t>(bp.values.size() * 4), bp.values.data());
      continue;
    }
    VkDescriptorType pushed = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    uint32_t base = 0;
    // Besides the Vulkan type this gives the base of the binding range. It is needed further down,
    // because read-only and unordered buffers share one Vulkan type and differ only in that base.
    tr::descriptor_of(bp.type, &pushed, &base);
    const size_t n = bp.handles.size() + bp.ranges.size();
    for (size_t k = 0; k < n; ++k) {
      // A push may start partway into the parameter: three descriptors pushed from first = 2 fill
      // slots 2, 3 and 4. Bounds and type are checked even for slots the shader does not read.
      const size_t slot = bp.first + k;
      const std::string at = param + ", descriptor " + std::to_string(slot);
      if (slot >= lp.descriptors.size() || lp.descriptors[slot].type != pushed) {
        fail_backend_locked(x, CommandKind::dispatch,
                            at + ": of type " + std::to_string(static_cast<uint32_t>(bp.type)) + ", not the layout's");
        return false;
      }
      // What the pipeline does not read stays as an earlier pass left it, unchecked, as in
      // Direct3D 12 (its views may rest in other states by now, or be gone).
      if (!std::binary_search(pipeline.declared_bindings.begin(), pipeline.declared_bindings.end(),
                              lp.descriptors[slot].binding))
        continue;
      VkWriteDescriptorSet w = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      w.dstBinding = lp.descriptors[slot].binding;
      w.descriptorCount = 1;
      w.descriptorType = pushed;
      if (pushed == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
        const host::buffer_range& range = bp.ranges[k];
        auto it = resources_.find(range.buffer.handle);
        if (it == resources_.end() || it->second.buffer.buffer == VK_NULL_HANDLE) {
          fail_backend_locked(x, CommandKind::dispatch,
                              at + ": constant buffer " + hex_text(range.buffer.handle) + " does not exist");
          return false;
        }
        const VkDeviceSize whole = it->second.buffer.size;
        // A size of UINT64_MAX means the rest of the buffer: offset 256 in a 1024-byte buffer
        // gives 768. With an offset at or past the end the size stays as it is, and the next test
        // refuses it.
        const VkDeviceSize size = range.size == UINT64_MAX && range.offset < whole ? whole - range.offset : range.size;
        // The offset is tested first, so that whole - range.offset cannot wrap. The last two tests
        // are the device's own limits: with an alignment of 256, an offset of 128 is refused even
        // when the range lies inside the buffer.
        if (range.offset >= whole || size > whole - range.offset || size > uniform_range ||
            range.offset % uniform_alignment != 0) {
          fail_backend_locked(x, CommandKind::dispatch,
                              at + ": constant buffer range {" + std::to_string(range.offset) + ", " +
                                  std::to_string(range.size) + "} does not fit buffer " +
                                  hex_text(range.buffer.handle));
          return false;
        }
        buffers.push_back({it->second.buffer.buffer, range.offset, size});
        w.pBufferInfo = &buffers.back();
        writes.push_back(w);
        continue;
      }
      const uint64_t handle = bp.handles[k];
      auto vit = views_.find(handle);
      // A view can outlive its resource, in which case it holds resource 0, so finding the view is
      // not enough and the resource is looked up too.
      const View* v = vit == views_.end() ? nullptr : &vit->second;
      auto rit = v == nullptr ? resources_.end() : resources_.find(v->resource);
      if (v == nullptr || rit == resources_.end()) {
        fail_backend_locked(x, CommandKind::dispatch,
                            at + ": view " + hex_text(handle) + " does not exist, or its resource was destroyed");
        return false;
      }
      // A storage image is always unordered access, but a storage buffer may also be a read-only
      // view; only the binding base tells the two apart.
      const bool storage = pushed == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ||
                           (pushed == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER && base == gpu::unordered_binding_base);
      const bool buffer = pushed == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      if (v->buffer != buffer || v->storage != storage || (!buffer && v->view == VK_NULL_HANDLE)) {
        fail_backend_locked(x, CommandKind::dispatch, at + ": view " + hex_text(handle) + " was not made for this use");
        return false;
      }
      Resource& r = rit->second;
      // Buffer views need no state or layout check; the order of their reads and writes rests on
      // the list's barriers.
      if (buffer) {
        buffers.push_back({r.buffer.buffer, v->offset, v->size});
        w.pBufferInfo = &buffers.back();
        writes.push_back(w);
        continue;
      }
      // Two separate questions follow. Whether the state allows the use decides if an error is
      // reported; whether the layout allows it decides if the image must be moved before the
      // shader touches it.
      const tr::Use use = storage ? tr::Use::storage : tr::Use::sampled;
      if (!tr::state_allows(r.state, use))
        fail_backend_locked(x, CommandKind::dispatch,
                            at + ": resource " + hex_text(v->resource) + (storage ? " is written" : " is read") +
                                " in state " + hex_text(r.state));
      if (!tr::layout_allows(tr::layout_of(r.state), use))
        transition_backend_locked(x.commands, r, host::usage::general);
      if (storage) {
        // Puts the format in the slot of the matching binding: with storage bindings {3, 7}, a
        // view pushed to binding 7 sets entry 1. An entry whose binding gets no view stays 0.
        for (size_t s = 0; s < pipeline.storage_bindings.size(); ++s)
          if (pipeline.storage_bindings[s] == w.dstBinding) (*storage_formats)[s] = tr::spirv_storage_format(v->format);
      }
      // The layout is read after the possible move above, so the descriptor names the one the
      // image is in by then. No sampler is given, since the set's samplers are immutable ones of
      // the layout.
      images.push_back({VK_NULL_HANDLE, v->view, tr::layout_of(r.state)});
      w.pImageInfo = &images.back();
      writes.push_back(w);
    }
  }
  // Vulkan reads the arrays while the command is recorded, so they may go out of scope on return.
  vulkan_->push_descriptor_set(x.commands, layout.layout, static_cast<uint32_t>(writes.size()), writes.data());
  return true;
}

// ---- Copies -------------------------------------------------------------------------------

bool VulkanGpuDevice::usable_for_copy_backend_locked(Execution& x, const Command& c, Resource& r, bool source) {
  // The state rule is checked for the add-on's copies only, but the layout is put right for the
  // game's as well, because Vulkan needs a valid one whoever recorded the copy.
  const tr::Use use = source ? tr::Use::copy_source : tr::Use::copy_dest;
  if (c.by_addon && !tr::state_allows(r.state, use))
    fail_backend_locked(
        x, c.kind,
        std::string("the copy's ") + (source ? "source" : "destination") + " is in state " + hex_text(r.state));
  if (!tr::layout_allows(tr::layout_of(r.state), use)) transition_backend_locked(x.commands, r, host::usage::general);
  return true;
}

// Handles whole resources, buffer ranges and single subresources. Every check comes before the
// first layout change, so a refused copy leaves both resources in the state they had.
void VulkanGpuDevice::run_copy_backend_locked(Execution& x, const Command& c) {
  auto sit = resources_.find(c.source), dit = resources_.find(c.dest);
  if (sit == resources_.end() || dit == resources_.end()) {
    fail_backend_locked(x, c.kind,
                        "resource " + hex_text(sit == resources_.end() ? c.source : c.dest) + " does not exist");
    return;
  }
  Resource& s = sit->second;
  Resource& d = dit->second;
  const bool buffers = s.image == VK_NULL_HANDLE && d.image == VK_NULL_HANDLE;
  const bool textures = s.image != VK_NULL_HANDLE && d.image != VK_NULL_HANDLE;
  if (c.kind == CommandKind::copy_buffer_region || (c.kind == CommandKind::copy_resource && buffers)) {
    if (!buffers) {
      fail_backend_locked(x, c.kind, "a buffer copy between other than buffers");
      return;
    }
    VkBufferCopy region{c.source_offset, c.dest_offset, c.size};
    if (c.kind == CommandKind::copy_resource) {
      // Copying a whole resource ignores the command's offsets and size and takes the full buffer,
      // which only works when both are equally long.
      if (s.buffer.size != d.buffer.size) {
        fail_backend_locked(x, c.kind, "the buffers differ in size");
        return;
      }
      region = {0, 0, s.buffer.size};
    } else if (c.size == UINT64_MAX && c.source_offset < s.buffer.size) {
      // UINT64_MAX stands for everything from the source offset on: offset 256 of a 1024-byte
      // buffer copies 768 bytes.
      region.size = s.buffer.size - c.source_offset;
    }
    // Written with subtractions after each offset test, so that a huge offset or size cannot wrap
    // round and pass. An empty region is refused too, as Vulkan does not allow one.
    if (region.size == 0 || region.srcOffset > s.buffer.size || region.size > s.buffer.size - region.srcOffset ||
        region.dstOffset > d.buffer.size || region.size > d.buffer.size - region.dstOffset) {
      fail_backend_locked(x, c.kind, "the region runs past a buffer's end");
      return;
    }
    vkCmdCopyBuffer(x.commands, s.buffer.buffer, d.buffer.buffer, 1, &region);
    return;
  }
  // Only the texel size has to agree, since the copy moves raw bits: a 32-bit float texture can be
  // copied into one of four 8-bit channels.
  if (!textures || tr::texel_bytes(s.format) != tr::texel_bytes(d.format)) {
    fail_backend_locked(x, c.kind, "a texture copy between other than textures of one texel size");
    return;
  }
  // A count of 0 is taken as 1 here. The level counts are divisors further down, so they must not
  // be zero.
  const uint32_t s_levels = s.desc.texture.levels == 0 ? 1 : s.desc.texture.levels;
  const uint32_t d_levels = d.desc.texture.levels == 0 ? 1 : d.desc.texture.levels;
  const uint32_t s_layers = s.desc.texture.depth_or_layers == 0 ? 1 : s.desc.texture.depth_or_layers;
  const uint32_t d_layers = d.desc.texture.depth_or_layers == 0 ? 1 : d.desc.texture.depth_or_layers;
  std::vector<VkImageCopy> regions;
  if (c.kind == CommandKind::copy_resource) {
    if (s.desc.texture.width != d.desc.texture.width || s.desc.texture.height != d.desc.texture.height ||
        s_levels != d_levels || s_layers != d_layers) {
      fail_backend_locked(x, c.kind, "the textures differ in size");
      return;
    }
    // One region for each mip level, covering all layers at once. For a 1280x720 texture, the
    // region of level 2 is 320x180.
    for (uint32_t m = 0; m < s_levels; ++m)
      regions.push_back({{VK_IMAGE_ASPECT_COLOR_BIT, m, 0, s_layers},
                         {0, 0, 0},
                         {VK_IMAGE_ASPECT_COLOR_BIT, m, 0, s_layers},
                         {0, 0, 0},
                         {at_mip(s.desc.texture.width, m), at_mip(s.desc.texture.height, m), 1}});
  } else {
    // For this kind the two offsets hold subresource numbers, not bytes.
    const uint32_t ss = static_cast<uint32_t>(c.source_offset), ds = static_cast<uint32_t>(c.dest_offset);
    if (ss >= s_levels * s_layers || ds >= d_levels * d_layers) {
      fail_backend_locked(x, c.kind, "a subresource past the texture's last");
      return;
    }
    // Subresources count through the mips of one layer before the next layer. With 3 levels,
    // number 7 is mip 7 % 3 = 1 of layer 7 / 3 = 2.
    const uint32_t sm = ss % s_levels, dm = ds % d_levels;
    const uint32_t sw = at_mip(s.desc.texture.width, sm), sh = at_mip(s.desc.texture.height, sm);
    const uint32_t dw = at_mip(d.desc.texture.width, dm), dh = at_mip(d.desc.texture.height, dm);
    host::subresource_box from{0, 0, 0, sw, sh, 1};
    if (c.has_source_box) from = c.source_box;
    // For an inverted box these wrap to large numbers, but the test below refuses such a box
    // before they are used.
    const uint32_t w = from.right - from.left, h = from.bottom - from.top;
    const uint32_t dx = c.has_dest_box ? c.dest_box.left : 0, dy = c.has_dest_box ? c.dest_box.top : 0;
    // The destination box gives only a position. If there is one, its size must equal the
    // source's, since an image copy cannot scale.
    if (from.right <= from.left || from.bottom <= from.top || from.right > sw || from.bottom > sh || dx + w > dw ||
        dy + h > dh || from.front != 0 || from.back != 1 ||
        (c.has_dest_box && (c.dest_box.right - c.dest_box.left != w || c.dest_box.bottom - c.dest_box.top != h))) {
      fail_backend_locked(x, c.kind, "the region does not fit the subresources");
      return;
    }
    regions.push_back({{VK_IMAGE_ASPECT_COLOR_BIT, sm, ss / s_levels, 1},
                       {static_cast<int32_t>(from.left), static_cast<int32_t>(from.top), 0},
                       {VK_IMAGE_ASPECT_COLOR_BIT, dm, ds / d_levels, 1},
                       {static_cast<int32_t>(dx), static_cast<int32_t>(dy), 0},
                       {w, h, 1}});
  }
  // One image would have to be in the source's and the destination's layout at once. This also
  // refuses a copy between two subresources of the same texture.
  if (c.source == c.dest) {
    fail_backend_locked(x, c.kind, "a texture copied onto itself");
    return;
  }
  // Both images are settled before the copy is recorded, and their layouts are read only
  // afterwards, as either call may change one.
  usable_for_copy_backend_locked(x, c, s, true);
  usable_for_copy_backend_locked(x, c, d, false);
  vkCmdCopyImage(x.commands, s.image, tr::layout_of(s.state), d.image, tr::layout_of(d.state),
                 static_cast<uint32_t>(regions.size()), regions.data());
}

// A texture's subresource into a buffer, by Direct3D 12's placement rules: the buffer offset a
// multiple of 512 bytes, each row 256-byte aligned (row_length texels from row to row, at least
// the copied width), the rows within the buffer.
void VulkanGpuDevice::run_copy_to_buffer_backend_locked(Execution& x, const Command& c) {
  auto sit = resources_.find(c.source), dit = resources_.find(c.dest);
  if (sit == resources_.end() || dit == resources_.end()) {
    fail_backend_locked(x, c.kind,
                        "resource " + hex_text(sit == resources_.end() ? c.source : c.dest) + " does not exist");
    return;
  }
  Resource& s = sit->second;
  Resource& d = dit->second;
  if (s.image == VK_NULL_HANDLE || d.buffer.buffer == VK_NULL_HANDLE) {
    fail_backend_locked(x, c.kind, "a copy into a buffer from other than a texture");
    return;
  }
  const uint32_t levels = s.desc.texture.levels == 0 ? 1 : s.desc.texture.levels;
  const uint32_t layers = s.desc.texture.depth_or_layers == 0 ? 1 : s.desc.texture.depth_or_layers;
  // The narrowed number is used only once the 64-bit test below has passed, so a large offset
  // cannot be cut down to a valid subresource.
  const uint32_t sub = static_cast<uint32_t>(c.source_offset);
  if (c.source_offset >= uint64_t{levels} * layers) {
    fail_backend_locked(x, c.kind, "a subresource past the texture's last");
    return;
  }
  const uint32_t mip = sub % levels, width = at_mip(s.desc.texture.width, mip),
                 height = at_mip(s.desc.texture.height, mip);
  host::subresource_box box{0, 0, 0, width, height, 1};
  if (c.has_source_box) box = c.source_box;
  const uint64_t texel = tr::texel_bytes(s.format);
  const uint32_t w = box.right - box.left, h = box.bottom - box.top;
  // c.x is the row length in texels, 0 meaning rows as wide as the box. A box 100 texels wide with
  // 4-byte texels gives 400 bytes, which breaks the 256-byte rule; a row length of 128 gives 512
  // and passes.
  const uint64_t row_pitch = uint64_t{c.x == 0 ? w : c.x} * texel;
  if (box.right <= box.left || box.bottom <= box.top || box.right > width || box.bottom > height || box.front != 0 ||
      box.back != 1 || texel == 0) {
    fail_backend_locked(x, c.kind, "the box does not fit the subresource");
    return;
  }
  if (c.dest_offset % 512 != 0 || row_pitch % 256 != 0 || (c.x != 0 && c.x < w) || (c.y != 0 && c.y < h)) {
    fail_backend_locked(x, c.kind,
                        "the placement breaks Direct3D 12's rules (offset " + std::to_string(c.dest_offset) +
                            " not a multiple of 512, or rows of " + std::to_string(row_pitch) +
                            " bytes not a multiple of 256 or shorter than the box)");
    return;
  }
  // The last row needs only its own texels, not a full pitch: 10 rows of 400 bytes at a pitch of
  // 512 need 512 * 9 + 400 = 5008 bytes, not 5120.
  const uint64_t needed = row_pitch * (h - 1) + texel * w;
  if (c.dest_offset > d.buffer.size || needed > d.buffer.size - c.dest_offset) {
    fail_backend_locked(x, c.kind, "the rows run past the buffer's end");
    return;
  }
  // Only the texture is prepared; the destination is a buffer and has no layout.
  usable_for_copy_backend_locked(x, c, s, true);
  VkBufferImageCopy region{};
  region.bufferOffset = c.dest_offset;
  // Zero means tightly packed to Vulkan as well, which agrees with the pitch worked out above.
  region.bufferRowLength = c.x;
  region.bufferImageHeight = c.y;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, sub / levels, 1};
  region.imageOffset = {static_cast<int32_t>(box.left), static_cast<int32_t>(box.top), 0};
  region.imageExtent = {w, h, 1};
  vkCmdCopyImageToBuffer(x.commands, s.image, tr::layout_of(s.state), d.buffer.buffer, 1, &region);
}

// ---- Timestamps ---------------------------------------------------------------------------

void VulkanGpuDevice::run_query_backend_locked(Execution& x, const Command& c) {
  auto qit = query_heaps_.find(c.source);
  if (qit == query_heaps_.end()) {
    fail_backend_locked(x, c.kind, "timestamp heap " + hex_text(c.source) + " does not exist");
    return;
  }
  QueryHeap& q = qit->second;
  if (c.kind == CommandKind::end_query) {
    if (c.first >= q.written.size()) {
      fail_backend_locked(x, c.kind, "query " + std::to_string(c.first) + " is past the heap's last");
      return;
    }
    // Vulkan wants a query reset before each write. Resetting just this one here lets a heap be
    // used again list after list without touching its other ticks.
    vkCmdResetQueryPool(x.commands, q.pool, c.first, 1);
    // At the bottom of the pipe the tick is taken once the commands before it have finished, so
    // the difference of two ticks spans the work between them.
    vkCmdWriteTimestamp(x.commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, q.pool, c.first);
    q.written[c.first] = true;
    return;
  }
  // The count is compared with what is left after `first`, so the sum cannot overflow: in a heap
  // of 8, first 6 and count 3 is refused, as only 2 remain.
  if (c.count == 0 || c.first >= q.written.size() || c.count > q.written.size() - c.first) {
    fail_backend_locked(x, c.kind, "queries past the heap's last");
    return;
  }
  // The copy below waits for its results, and a query that was never written would never have one.
  // The flags outlast the list, so ticks from an earlier list can be resolved in this one.
  for (uint32_t i = c.first; i < c.first + c.count; ++i) {
    if (!q.written[i]) {
      fail_backend_locked(x, c.kind, "query " + std::to_string(i) + " was never written");
      return;
    }
  }
  // Each tick takes 8 bytes, so three queries need 24 from the offset on.
  auto dit = resources_.find(c.dest);
  if (dit == resources_.end() || dit->second.buffer.buffer == VK_NULL_HANDLE || c.dest_offset % 8 != 0 ||
      c.dest_offset > dit->second.buffer.size || uint64_t{c.count} * 8 > dit->second.buffer.size - c.dest_offset) {
    fail_backend_locked(x, c.kind,
                        "the destination is not a buffer with room for the ticks at an offset of eight bytes");
    return;
  }
  // The ticks are packed 8 bytes apart as 64-bit values. The wait flag makes the device hold the
  // copy until each result is there, so no stale value is copied.
  vkCmdCopyQueryPoolResults(x.commands, q.pool, c.first, c.count, dit->second.buffer.buffer, c.dest_offset, 8,
                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
}

}  // namespace sim
