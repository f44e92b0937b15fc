// The simulated device on its GPU backend: texture contents on the device, a small program of
// the test's own run from recorded binds, pushes and dispatches (typeless views read two ways, one
// pipeline writing two storage formats, push constants), copies, timestamps, and the faults the
// backend reports while keeping the Vulkan device's rules. Without a Vulkan driver the host stays
// on the CPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu_formats.hpp"
#include "gpu/gpu_host_fixture.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/shader_compiler.hpp"

namespace {

using test::pattern;
namespace usage = host::usage;
namespace fmt = host::fmt;

// The test's program: its source texture (t0) scaled by pushed constants and offset by b0, with
// the texel's place, into a storage image (u0).
const char* const probe_source = R"(
[[vk::push_constant]] cbuffer Push { float4 Scale; };
cbuffer Frame : register(b0) { float4 Offset; };
Texture2D<float> Source : register(t0);
RWTexture2D<float4> Target : register(u0);

[numthreads(8, 8, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID) {
  float s = Source.Load(int3(id.xy, 0));
  Target[id.xy] = float4(s, id.x, id.y, 1.0) * Scale + Offset;
}
)";

constexpr uint32_t side = 8;  // the probe's textures are side x side

class GpuDeviceCommandsTest : public test::GpuDeviceTest {
 protected:
  host::resource texture(uint32_t width, uint32_t height, uint16_t layers, uint16_t levels, uint32_t format,
                         uint32_t uses, uint32_t state) {
    host::resource_desc d;
    d.type = host::resource_type::texture_2d;
    d.texture = {width, height, layers, levels, format, 1};
    d.heap = host::memory_heap::gpu_only;
    d.usage = uses;
    host::resource r;
    EXPECT_TRUE(device->create_resource(d, nullptr, state, &r, nullptr)) << "texture of format " << format;
    return r;
  }
  host::resource_view view(host::resource r, uint32_t use, uint32_t format,
                           host::resource_view_type type = host::resource_view_type::texture_2d) {
    host::resource_view_desc d;
    d.type = type;
    d.format = format;
    d.texture = {0, 1, 0, UINT32_MAX};
    host::resource_view v;
    EXPECT_TRUE(device->create_resource_view(r, use, d, &v)) << "view of format " << format;
    return v;
  }
  // The probe's layout: b0 pushed, t0 pushed, u0 pushed, four push constants.
  host::pipeline_layout probe_layout() {
    host::pipeline_layout_param p[4];
    const host::descriptor_type types[3] = {host::descriptor_type::constant_buffer,
                                            host::descriptor_type::shader_resource_view,
                                            host::descriptor_type::unordered_access_view};
    for (int i = 0; i < 3; ++i) {
      p[i].type = host::pipeline_layout_param_type::push_descriptors;
      p[i].push_descriptors = {0, 0, 0, 1, host::stage::compute, 1, types[i]};
    }
    p[3].type = host::pipeline_layout_param_type::push_constants;
    p[3].push_constants = {0, 3, 0, 4, host::stage::compute};
    host::pipeline_layout l;
    EXPECT_TRUE(device->create_pipeline_layout(4, p, &l));
    return l;
  }
  host::pipeline probe_pipeline(host::pipeline_layout layout) {
    shader_compiler::compile_output out;
    shader_compiler::compile(probe_source, std::strlen(probe_source), "probe.hlsl", "CSProbe", "cs_5_1", 0, &out);
    EXPECT_TRUE(out.ok) << out.messages;
    host::shader_desc shader;
    shader.code = out.code.data();
    shader.code_size = out.code.size();
    host::pipeline_subobject so{host::pipeline_subobject_type::compute_shader, 1, &shader};
    host::pipeline p;
    EXPECT_TRUE(device->create_pipeline(layout, 1, &so, &p));
    return p;
  }
  void push_view(host::pipeline_layout layout, uint32_t param, host::descriptor_type type, host::resource_view v) {
    host::descriptor_table_update u;
    u.count = 1;
    u.type = type;
    u.descriptors = &v;
    list->push_descriptors(host::stage::compute, layout, param, u);
  }
  void push_constants_buffer(host::pipeline_layout layout, host::buffer_range range) {
    host::descriptor_table_update u;
    u.count = 1;
    u.type = host::descriptor_type::constant_buffer;
    u.descriptors = &range;
    list->push_descriptors(host::stage::compute, layout, 0, u);
  }
  void barrier(host::resource r, uint32_t from, uint32_t to) { list->barrier(1, &r, &from, &to); }
  void execute() {
    queue->game_execute(list);
    list->clear_commands();
  }
};

TEST_F(GpuDeviceCommandsTest, TextureContentsAreTheImagesOnTheDevice) {
  // Two layers of two mips (8x8 and 4x4): subresource = mip + layer x levels.
  host::resource t = texture(8, 8, 2, 2, fmt::r32_float, usage::shader_resource, usage::shader_resource);
  const std::vector<uint8_t> mip0 = pattern(8 * 8 * 4, 1), mip1 = pattern(4 * 4 * 4, 2);
  ASSERT_TRUE(device->write_texture(t, 2, mip0.data(), mip0.size()));  // layer 1, mip 0
  ASSERT_TRUE(device->write_texture(t, 1, mip1.data(), mip1.size()));  // layer 0, mip 1
  EXPECT_EQ(device->read_texture(t, 2), mip0);
  EXPECT_EQ(device->read_texture(t, 1), mip1);
  EXPECT_EQ(device->read_texture(t, 0), std::vector<uint8_t>(8 * 8 * 4, 0));  // made zeroed
  EXPECT_EQ(device->read_texture(t, 3), std::vector<uint8_t>(4 * 4 * 4, 0));
  EXPECT_FALSE(device->write_texture(t, 4, mip1.data(), mip1.size()));  // past the last subresource
}

TEST_F(GpuDeviceCommandsTest, ADispatchReadsTypelessViewsAndWritesEachStorageFormat) {
  host::pipeline_layout layout = probe_layout();
  host::pipeline pipeline = probe_pipeline(layout);
  // The source's bits, read as R16_UNORM by one view and as R16_FLOAT by the other.
  host::resource source = texture(side, side, 1, 1, fmt::r16_typeless, usage::shader_resource, usage::shader_resource);
  std::vector<uint16_t> bits(side * side);
  for (uint32_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint16_t>(0x3C00 + 37 * i);  // 1.0 and up as halves
  ASSERT_TRUE(device->write_texture(source, 0, bits.data(), bits.size() * 2));
  host::resource_view as_unorm = view(source, usage::shader_resource, fmt::r16_unorm);
  host::resource_view as_float = view(source, usage::shader_resource, fmt::r16_float);
  host::resource half_target = texture(side, side, 1, 1, fmt::r16g16b16a16_float,
                                       usage::unordered_access | usage::shader_resource, usage::unordered_access);
  host::resource float_target =
      texture(side, side, 1, 1, fmt::r32g32b32a32_float, usage::unordered_access, usage::unordered_access);
  // The constants as the add-on writes them: through a mapping of upload memory.
  host::resource frame = device->make_buffer(256, host::memory_heap::cpu_to_gpu, usage::constant_buffer);
  const float offset[4] = {0.0f, 0.0f, 0.0f, 0.5f};
  void* mapped = nullptr;
  ASSERT_TRUE(device->map_buffer_region(frame, 0, 256, host::map_access::write_only, &mapped));
  std::memcpy(mapped, offset, sizeof(offset));
  device->unmap_buffer_region(frame);

  list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
  push_constants_buffer(layout, {frame, 0, 256});
  const float once[4] = {1.0f, 1.0f, 1.0f, 1.0f}, twice[4] = {2.0f, 2.0f, 2.0f, 2.0f};
  push_view(layout, 1, host::descriptor_type::shader_resource_view, as_unorm);
  push_view(layout, 2, host::descriptor_type::unordered_access_view,
            view(half_target, usage::unordered_access, fmt::r16g16b16a16_float));
  list->push_constants(host::stage::compute, layout, 3, 0, 4, once);
  list->dispatch(1, 1, 1);
  push_view(layout, 1, host::descriptor_type::shader_resource_view, as_float);
  push_view(layout, 2, host::descriptor_type::unordered_access_view,
            view(float_target, usage::unordered_access, fmt::r32g32b32a32_float));
  list->push_constants(host::stage::compute, layout, 3, 0, 4, twice);
  list->dispatch(1, 1, 1);
  barrier(half_target, usage::unordered_access, usage::shader_resource);
  execute();

  const std::vector<uint8_t> halves = device->read_texture(half_target, 0),
                             floats = device->read_texture(float_target, 0);
  ASSERT_EQ(halves.size(), side * side * 8u);
  ASSERT_EQ(floats.size(), side * side * 16u);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
      const size_t i = y * side + x;
      uint16_t h[4];
      std::memcpy(h, &halves[i * 8], 8);
      const float unorm = bits[i] / 65535.0f;
      EXPECT_NEAR(gpu::float_from_half(h[0]), unorm, unorm / 1024.0f) << "R16_UNORM, stored as a half";
      EXPECT_EQ(gpu::float_from_half(h[1]), static_cast<float>(x));
      EXPECT_EQ(gpu::float_from_half(h[2]), static_cast<float>(y));
      EXPECT_EQ(gpu::float_from_half(h[3]), 1.5f);  // 1 x 1 + 0.5 from b0
      float f[4];
      std::memcpy(f, &floats[i * 16], 16);
      EXPECT_EQ(f[0], 2.0f * gpu::float_from_half(bits[i])) << "R16_FLOAT, twice";
      EXPECT_EQ(f[1], 2.0f * static_cast<float>(x));
      EXPECT_EQ(f[2], 2.0f * static_cast<float>(y));
      EXPECT_EQ(f[3], 2.5f);
    }
}

TEST_F(GpuDeviceCommandsTest, CopiesMoveTheBytesTheyName) {
  const uint32_t rt = usage::shader_resource | usage::copy_source | usage::copy_dest;
  // Two layers of two mips: 8x8 and 4x4 texels of four bytes.
  host::resource a = texture(8, 8, 2, 2, fmt::r8g8b8a8_unorm, rt, usage::copy_source);
  host::resource b = texture(8, 8, 2, 2, fmt::r8g8b8a8_unorm, rt, usage::copy_dest);
  host::resource c = texture(16, 16, 1, 1, fmt::r8g8b8a8_typeless, rt, usage::copy_dest);
  for (uint32_t s = 0; s < 4; ++s) {
    const size_t bytes = (s % 2 == 0 ? 64u : 16u) * 4;
    ASSERT_TRUE(device->write_texture(a, s, pattern(bytes, static_cast<uint8_t>(s * 50)).data(), bytes));
  }
  host::resource src = device->make_buffer(1024, host::memory_heap::cpu_to_gpu, usage::copy_source);
  host::resource dst = device->make_buffer(1024, host::memory_heap::gpu_to_cpu, usage::copy_dest);
  ASSERT_TRUE(device->write_buffer(src, 0, pattern(1024, 3).data(), 1024));

  list->copy_resource(a, b);
  const host::subresource_box box{1, 2, 0, 4, 4, 1};     // 3 x 2 texels of layer 1, mip 1
  const host::subresource_box at{10, 12, 0, 13, 14, 1};  // placed at (10, 12)
  list->copy_texture_region(a, 3, &box, c, 0, &at, host::filter_mode::min_mag_mip_point);
  list->copy_buffer_region(src, 100, dst, 200, 50);
  list->copy_buffer_region(src, 1000, dst, 0, UINT64_MAX);  // the source's rest: 24 bytes
  execute();

  for (uint32_t s = 0; s < 4; ++s)
    EXPECT_EQ(device->read_texture(b, s), device->read_texture(a, s)) << "subresource " << s;
  const std::vector<uint8_t> from = device->read_texture(a, 3), into = device->read_texture(c, 0);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const bool copied = x >= 10 && x < 13 && y >= 12 && y < 14;
      const size_t o = (y * 16 + x) * 4, i = ((y - 12 + 2) * 4 + (x - 10 + 1)) * 4;
      for (int k = 0; k < 4; ++k) ASSERT_EQ(into[o + k], copied ? from[i + k] : 0) << "texel " << x << ", " << y;
    }
  std::vector<uint8_t> bytes(1024);
  ASSERT_TRUE(device->read_buffer(dst, 0, bytes.data(), bytes.size()));
  const std::vector<uint8_t> expected = pattern(1024, 3);
  EXPECT_TRUE(std::equal(bytes.begin() + 200, bytes.begin() + 250, expected.begin() + 100));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 24, expected.begin() + 1000));
  EXPECT_EQ(bytes[24], 0u);
  EXPECT_EQ(bytes[250], 0u);
}

// A texture's layer into a read-back buffer as Direct3D 12 places it: at an offset of a multiple of
// 512 bytes, each row at a pitch of a multiple of 256 bytes; the bytes between rows stay as they
// were.
TEST_F(GpuDeviceCommandsTest, ATextureLayerIsCopiedIntoABufferRowByRowAtItsPitch) {
  const uint32_t w = 24, h = 5, texel = 4, pitch_texels = 64;  // rows of 96 bytes at a pitch of 256
  host::resource t =
      texture(w, h, 3, 1, fmt::r32_typeless, usage::shader_resource | usage::copy_source, usage::copy_source);
  for (uint32_t layer = 0; layer < 3; ++layer)
    ASSERT_TRUE(device->write_texture(t, layer, pattern(w * h * texel, static_cast<uint8_t>(layer * 40)).data(),
                                      w * h * texel));
  const uint64_t offset = 1024;
  host::resource dst = device->make_buffer(offset + 256 * h, host::memory_heap::gpu_to_cpu, usage::copy_dest);
  list->copy_texture_to_buffer(t, 2, nullptr, dst, offset, pitch_texels, h);
  execute();
  std::vector<uint8_t> bytes(offset + 256 * h);
  ASSERT_TRUE(device->read_buffer(dst, 0, bytes.data(), bytes.size()));
  const std::vector<uint8_t> layer2 = device->read_texture(t, 2);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = bytes.data() + offset + 256 * y;
    EXPECT_TRUE(std::equal(row, row + w * texel, layer2.begin() + w * texel * y)) << "row " << y;
    EXPECT_TRUE(std::all_of(row + w * texel, row + 256, [](uint8_t b) { return b == 0; })) << "past row " << y;
  }
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + offset, [](uint8_t b) { return b == 0; }));
}

TEST_F(GpuDeviceCommandsTest, TimestampsAroundWorkResolveToItsDuration) {
  host::pipeline_layout layout = probe_layout();
  host::pipeline pipeline = probe_pipeline(layout);
  host::resource source = texture(side, side, 1, 1, fmt::r16_float, usage::shader_resource, usage::shader_resource);
  host::resource target =
      texture(side, side, 1, 1, fmt::r16g16b16a16_float, usage::unordered_access, usage::unordered_access);
  host::resource frame = device->make_buffer(256, host::memory_heap::cpu_to_gpu, usage::constant_buffer);
  host::resource ring = device->make_buffer(128, host::memory_heap::gpu_to_cpu, usage::copy_dest);
  uint64_t heap = 0;
  ASSERT_TRUE(d3d12_native::create_timestamp_heap(device, 16, &heap));

  d3d12_native::end_timestamp_query(list, heap, 6);
  list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
  push_constants_buffer(layout, {frame, 0, 256});
  push_view(layout, 1, host::descriptor_type::shader_resource_view,
            view(source, usage::shader_resource, fmt::r16_float));
  push_view(layout, 2, host::descriptor_type::unordered_access_view,
            view(target, usage::unordered_access, fmt::r16g16b16a16_float));
  const float one[4] = {1, 1, 1, 1};
  list->push_constants(host::stage::compute, layout, 3, 0, 4, one);
  for (int i = 0; i < 64; ++i) list->dispatch(1, 1, 1);
  d3d12_native::end_timestamp_query(list, heap, 7);
  d3d12_native::resolve_timestamps(list, heap, 6, 2, ring, 48);
  execute();

  uint64_t ticks[2] = {};
  ASSERT_TRUE(device->read_buffer(ring, 48, ticks, sizeof(ticks)));
  const uint64_t frequency = queue->get_timestamp_frequency();
  ASSERT_GT(frequency, 0u);
  ASSERT_GT(ticks[1], ticks[0]);
  const double ms = static_cast<double>(ticks[1] - ticks[0]) * 1000.0 / static_cast<double>(frequency);
  EXPECT_GT(ms, 0.0);
  EXPECT_LT(ms, 10000.0) << "64 dispatches of 64 threads";
  d3d12_native::destroy_timestamp_heap(device, heap);
}

TEST_F(GpuDeviceCommandsTest, ADispatchWithAParameterNotSetDoesNotRun) {
  host::pipeline_layout layout = probe_layout();
  host::pipeline pipeline = probe_pipeline(layout);
  host::resource source = texture(side, side, 1, 1, fmt::r16_float, usage::shader_resource, usage::shader_resource);
  host::resource target =
      texture(side, side, 1, 1, fmt::r16g16b16a16_float, usage::unordered_access, usage::unordered_access);
  const std::vector<uint8_t> before = pattern(side * side * 8, 9);
  ASSERT_TRUE(device->write_texture(target, 0, before.data(), before.size()));
  host::resource frame = device->make_buffer(256, host::memory_heap::cpu_to_gpu, usage::constant_buffer);
  const float one[4] = {1, 1, 1, 1};
  struct Case {
    const char* label;
    bool constants;  // the push constants (parameter 3) are set
    bool runs;
  } cases[] = {{"the push constants left out", false, false}, {"every parameter set", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
    push_constants_buffer(layout, {frame, 0, 256});
    push_view(layout, 1, host::descriptor_type::shader_resource_view,
              view(source, usage::shader_resource, fmt::r16_float));
    push_view(layout, 2, host::descriptor_type::unordered_access_view,
              view(target, usage::unordered_access, fmt::r16g16b16a16_float));
    if (c.constants) list->push_constants(host::stage::compute, layout, 3, 0, 4, one);
    list->dispatch(1, 1, 1);
    execute();
    EXPECT_EQ(device->read_texture(target, 0) != before, c.runs);
    EXPECT_EQ(take_errors().size(), c.runs ? 0u : 1u);
  }
}

TEST_F(GpuDeviceCommandsTest, FaultsAreReportedAndTheDeviceKeepsVulkansRules) {
  host::pipeline_layout layout = probe_layout();
  host::pipeline pipeline = probe_pipeline(layout);
  host::pipeline_layout other_layout = probe_layout();
  host::resource source = texture(side, side, 1, 1, fmt::r16_float, usage::shader_resource, usage::shader_resource);
  host::resource target = texture(side, side, 1, 1, fmt::r16g16b16a16_float,
                                  usage::unordered_access | usage::shader_resource, usage::shader_resource);
  host::resource spare =
      texture(side, side, 1, 1, fmt::r16g16b16a16_float, usage::shader_resource, usage::shader_resource);
  host::resource_view source_view = view(source, usage::shader_resource, fmt::r16_float);
  host::resource_view target_view = view(target, usage::unordered_access, fmt::r16g16b16a16_float);
  host::resource frame = device->make_buffer(256, host::memory_heap::cpu_to_gpu, usage::constant_buffer);
  host::resource small = device->make_buffer(64, host::memory_heap::gpu_only, usage::copy_dest);
  host::resource read_back = device->make_buffer(256 * side, host::memory_heap::gpu_to_cpu, usage::copy_dest);
  host::pipeline game_pipeline = device->game_create_shader_pipeline(host::pipeline_subobject_type::compute_shader,
                                                                     std::vector<uint8_t>(96, 0x43), layout);
  uint64_t heap = 0;
  ASSERT_TRUE(d3d12_native::create_timestamp_heap(device, 4, &heap));
  const float one[4] = {1, 1, 1, 1};
  auto probe = [&](host::pipeline_layout with) {
    list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
    push_constants_buffer(with, {frame, 0, 256});
    push_view(with, 1, host::descriptor_type::shader_resource_view, source_view);
    push_view(with, 2, host::descriptor_type::unordered_access_view, target_view);
    list->push_constants(host::stage::compute, with, 3, 0, 4, one);
    list->dispatch(1, 1, 1);
  };

  struct Case {
    const char* label;
    std::function<void()> record;
    std::vector<std::string> errors;  // a part of each line expected, in order
  } cases[] = {
      {"a barrier from a state the image is not in",
       [&] { barrier(target, usage::unordered_access, usage::shader_resource); },
       {"moves from state 0x8 but is in 0xC0"}},
      {"a view written while in a shader-resource state",
       [&] {
         probe(layout);
         list->game_barrier(target, usage::general, usage::shader_resource);  // where the fault left it, back
       },
       {"is written in state 0xC0"}},
      {"descriptors pushed with another layout than the pipeline's: refused",
       [&] {
         barrier(target, usage::shader_resource, usage::unordered_access);
         probe(other_layout);
         barrier(target, usage::unordered_access, usage::shader_resource);
       },
       {"refused: parameter(s) 0, 1, 2, 3 of layout " + sim::hex_text(layout.handle) +
        " not set since the layout was bound (the compute root holds layout " + sim::hex_text(other_layout.handle) +
        ")"}},
      {"a parameter of the layout never set: refused",
       [&] {
         barrier(target, usage::shader_resource, usage::unordered_access);
         list->bind_pipeline(host::pipeline_stage::compute_shader, pipeline);
         push_constants_buffer(layout, {frame, 0, 256});
         push_view(layout, 1, host::descriptor_type::shader_resource_view, source_view);
         push_view(layout, 2, host::descriptor_type::unordered_access_view, target_view);
         list->dispatch(1, 1, 1);
         barrier(target, usage::unordered_access, usage::shader_resource);
       },
       {"refused: parameter(s) 3 of layout"}},
      {"a dispatch of a pipeline that does not run here",
       [&] {
         list->bind_pipeline(host::pipeline_stage::compute_shader, game_pipeline);
         push_constants_buffer(layout, {frame, 0, 256});
         push_view(layout, 1, host::descriptor_type::shader_resource_view, source_view);
         push_view(layout, 2, host::descriptor_type::unordered_access_view, target_view);
         list->push_constants(host::stage::compute, layout, 3, 0, 4, one);
         list->dispatch(1, 1, 1);
       },
       {"does not run here"}},
      {"a debug event ended twice, one begun and left open",
       [&] {
         list->begin_debug_event("one", nullptr);
         list->end_debug_event();
         list->end_debug_event();
         list->begin_debug_event("left open", nullptr);
       },
       {"no debug event is open", "never ended"}},
      {"a resolve of a query never written",
       [&] { d3d12_native::resolve_timestamps(list, heap, 0, 2, small, 0); },
       {"query 0 was never written"}},
      {"a copy past a buffer's end", [&] { list->copy_buffer_region(frame, 0, small, 32, 64); }, {"runs past"}},
      {"a copy between textures in a shader-resource state",
       [&] { list->copy_resource(spare, target); },
       {"the copy's source is in state 0xC0", "the copy's destination is in state 0xC0"}},
      {"a texture into a buffer at an offset that is not a multiple of 512",
       [&] { list->copy_texture_to_buffer(source, 0, nullptr, read_back, 256, 128, 0); },
       {"breaks Direct3D 12's rules (offset 256"}},
      {"a texture into a buffer in rows that are not a multiple of 256 bytes",
       [&] { list->copy_texture_to_buffer(source, 0, nullptr, read_back, 0, 100, 0); },
       {"rows of 200 bytes"}},
      {"a texture into a buffer past its end",
       [&] { list->copy_texture_to_buffer(source, 0, nullptr, small, 0, 128, 0); },
       {"the rows run past the buffer's end"}},
      {"a texture in a shader-resource state into a buffer",
       [&] { list->copy_texture_to_buffer(source, 0, nullptr, read_back, 0, 128, 0); },
       {"the copy's source is in state 0xC0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.record();
    execute();
    const std::vector<std::string> errors = take_errors();
    ASSERT_EQ(errors.size(), c.errors.size()) << (errors.empty() ? "no error" : errors[0]);
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << errors[i];
      EXPECT_EQ(errors[i].find("validation: "), std::string::npos) << "the device broke Vulkan's rules: " << errors[i];
    }
  }
  d3d12_native::destroy_timestamp_heap(device, heap);
}

TEST(GpuBackendAbsent, WithoutAVulkanDriverTheHostStaysOnTheCpu) {
  // The loader finds no driver at all.
  setenv("VK_ICD_FILENAMES", "/nonexistent/no_driver.json", 1);
  setenv("VK_DRIVER_FILES", "/nonexistent/no_driver.json", 1);
  sim::Host host;
  std::string why;
  EXPECT_EQ(host.open_gpu(&why), sim::GpuOpened::no_device) << why;
  EXPECT_FALSE(why.empty());
  sim::Device* device = host.create_device();
  EXPECT_FALSE(device->runs_commands());
  EXPECT_EQ(device->gpu(), nullptr);
  // As ever: contents are what the game placed, and executing runs nothing.
  host::resource t = device->make_texture(4, 4, 1, fmt::r32_float, usage::shader_resource);
  ASSERT_TRUE(device->write_texture(t, 0, pattern(64, 5).data(), 64));
  sim::CommandList* list = host.create_command_list(device);
  host.create_queue(device)->game_execute(list);
  EXPECT_EQ(device->read_texture(t, 0), pattern(64, 5));
  EXPECT_TRUE(device->gpu_errors().empty());
}

}  // namespace
