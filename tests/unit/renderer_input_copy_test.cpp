// The light's inputs copied for a capture: the render that takes a request copies every texture
// before anything writes the image, each from its own state and back, and its buffers after the
// passes, all by Direct3D 12's placement rules into one read-back buffer; the parts come back four
// renders later, tightly packed, and a copy that cannot be made says why. (On the CPU device the
// copies are recorded, not run: the tests place what the GPU would have copied.)
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "renderer/renderer_input_copy.hpp"
#include "renderer/renderer_release.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

using renderer::InputCopyPoll;
using renderer::InputPart;

// Bytes that differ from one to the next: byte i is i * 7 + seed.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
  return out;
}

class InputCopyTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    start();
    kept.frame = 77;
    kept.cubes_known = true;
    kept.cubes_in_use = {2, 5};  // layers 12 to 17 and 30 to 35 of the game's 60
  }
  bool render_kept() {
    in.kept_rows = &kept;
    const bool rendered = render();
    in.kept_rows = nullptr;
    return rendered;
  }
  const renderer::InputCopyState& copy() const { return addon().renderer.input_copy; }
  const renderer::InputPlanPart* planned(InputPart part) const {
    for (const renderer::InputPlanPart& p : copy().plan)
      if (p.part == part) return &p;
    return nullptr;
  }
  renderer::KeptGameRows kept;
};

TEST_F(InputCopyTest, TheTexturesAreCopiedBeforeTheLightEachFromItsStateAndTheBuffersAfter) {
  renderer::request_input_copy();
  EXPECT_TRUE(renderer::input_copy_wanted());
  ASSERT_TRUE(render_kept());
  EXPECT_FALSE(renderer::input_copy_wanted()) << "taken by this render";
  const std::vector<sim::Command> cmds = list->addon_commands();
  const uint64_t buffer = copy().buffer.handle;
  ASSERT_NE(buffer, 0u);

  // The first commands: one barrier of every texture into copy source, their copies, the way back.
  ASSERT_GE(cmds.size(), 3u);
  const sim::Command& in_barrier = cmds[0];
  ASSERT_EQ(in_barrier.kind, sim::CommandKind::barrier);
  struct Texture {
    const char* label;
    uint64_t handle;
    uint32_t state;   // where the light was given it
    uint32_t layers;  // copied
    uint32_t width;   // texels
    uint32_t texel;   // bytes
  };
  const Texture textures[] = {
      {"the depth copy", depth.handle, host::usage::shader_resource, 1, 1280, 4},
      {"the shadow map", game->shadow_map.handle, host::usage::shader_resource_pixel, 4, 2048, 4},
      {"the image", game->image.handle, host::usage::shader_resource_pixel, 1, 1920, 8},
      {"the terrain", game->terrain_shadows.handle, host::usage::unordered_access, 2, 1024, 2},
      {"the atlas", game->atlas.handle, host::usage::depth_stencil, 1, 1024, 2},
      {"the cubes in use", game->cubes.handle, host::usage::shader_resource, 12, 512, 2},
  };
  size_t at = 1;
  for (const Texture& t : textures) {
    SCOPED_TRACE(t.label);
    const auto held = std::find(in_barrier.handles.begin(), in_barrier.handles.end(), t.handle);
    ASSERT_NE(held, in_barrier.handles.end());
    const size_t i = static_cast<size_t>(held - in_barrier.handles.begin());
    EXPECT_EQ(in_barrier.values[i], t.state);
    EXPECT_EQ(in_barrier.values[in_barrier.count + i], host::usage::copy_source);
    for (uint32_t l = 0; l < t.layers; ++l, ++at) {
      ASSERT_LT(at, cmds.size());
      const sim::Command& c = cmds[at];
      ASSERT_EQ(c.kind, sim::CommandKind::copy_texture_to_buffer);
      EXPECT_EQ(c.source, t.handle);
      EXPECT_EQ(c.dest, buffer);
      EXPECT_EQ(c.dest_offset % 512, 0u) << "layer " << l;
      EXPECT_EQ(uint64_t{c.x} * t.texel % 256, 0u);
      EXPECT_GE(c.x, t.width);
    }
  }
  EXPECT_EQ(cmds[at - 12].source_offset, 12u) << "the cubes' first layer in use";
  EXPECT_EQ(cmds[at - 7].source_offset, 17u);
  EXPECT_EQ(cmds[at - 6].source_offset, 30u);
  ASSERT_EQ(cmds[at].kind, sim::CommandKind::barrier);
  EXPECT_EQ(cmds[at].values, [&] {
    std::vector<uint32_t> back(in_barrier.values.begin() + in_barrier.count, in_barrier.values.end());
    back.insert(back.end(), in_barrier.values.begin(), in_barrier.values.begin() + in_barrier.count);
    return back;
  }()) << "every texture back where it was";
  EXPECT_EQ(cmds[at + 1].kind, sim::CommandKind::barrier) << "then the light as ever, the game's inputs readable";

  // The buffers after the globals copy: the constant slot as the GPU reads it, the game's b12 as
  // copied, its b13 through the copy pass, the lights buffer.
  std::vector<const sim::Command*> into;
  size_t globals_copy = 0;
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (cmds[i].kind == sim::CommandKind::copy_buffer_region &&
        cmds[i].dest == addon().renderer.globals_ring.buffer.handle)
      globals_copy = i;
    if (cmds[i].kind == sim::CommandKind::copy_buffer_region && cmds[i].dest == buffer) {
      EXPECT_GT(i, globals_copy) << "a buffer copied before the globals copy";
      into.push_back(&cmds[i]);
    }
  }
  ASSERT_EQ(into.size(), 1u + 1u + 10u + 1u);
  EXPECT_EQ(into[0]->source, addon().renderer.constant_ring.handle);
  EXPECT_EQ(into[0]->source_offset, slot);
  EXPECT_EQ(into[0]->size, sizeof(renderer::Constants));
  EXPECT_EQ(into[1]->source, addon().renderer.globals_buffer.buffer.handle);
  EXPECT_EQ(into[12]->source, addon().renderer.lights_buffer.buffer.handle);
  // Nothing overlaps, and everything fits the buffer.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const renderer::InputPlanPart& p : copy().plan) spans.push_back({p.offset, p.offset + p.bytes});
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
  EXPECT_LE(spans.back().second, device->resource_desc_of(copy().buffer).buffer.size);
}

TEST_F(InputCopyTest, ThePartsComeBackFourRendersLaterTightlyPacked) {
  renderer::request_input_copy();
  ASSERT_TRUE(render_kept());
  const size_t with_buffer = device->live_resources();
  renderer::CopiedInputs out;
  std::string why;
  for (int later = 0; later < 4; ++later) {
    EXPECT_EQ(renderer::poll_input_copy(&out, &why), InputCopyPoll::waiting) << later << " renders later";
    ASSERT_TRUE(render());
  }
  // What the GPU would have copied: each shadow map layer's rows, at the copy's pitch, a pattern of
  // its own; the bytes between the rows left alone.
  const renderer::InputPlanPart shadow = *planned(InputPart::shadow_map);
  const size_t row = size_t{shadow.width} * shadow.texel_bytes;
  for (size_t l = 0; l < shadow.stored_layers.size(); ++l)
    for (uint32_t y = 0; y < shadow.height; y += 97) {
      const std::vector<uint8_t> bytes = pattern(row, static_cast<uint8_t>(l * 31 + y));
      device->write_buffer(copy().buffer, shadow.offset + shadow.layer_stride * l + uint64_t{shadow.row_pitch} * y,
                           bytes.data(), bytes.size());
    }
  const uint8_t constants[4] = {1, 2, 3, 4};
  device->write_buffer(copy().buffer, planned(InputPart::light_constants)->offset, constants, 4);

  ASSERT_EQ(renderer::poll_input_copy(&out, &why), InputCopyPoll::ready) << why;
  EXPECT_EQ(device->live_resources(), with_buffer - 1) << "the read-back buffer is destroyed";
  EXPECT_EQ(renderer::poll_input_copy(&out, &why), InputCopyPoll::none);
  EXPECT_EQ(out.rows.frame, 77u);
  const renderer::CopiedPart* s = nullptr;
  const renderer::CopiedPart* k = nullptr;
  for (const renderer::CopiedPart& p : out.parts) {
    if (p.part == InputPart::shadow_map) s = &p;
    if (p.part == InputPart::light_constants) k = &p;
  }
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->texture);
  EXPECT_EQ(s->format, host::fmt::r32_typeless);
  EXPECT_EQ(s->stored_layers, (std::vector<uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(s->bytes.size(), row * 2048 * 4);
  for (size_t l = 0; l < 4; ++l)
    for (uint32_t y = 0; y < 2048; y += 97)
      ASSERT_TRUE(std::equal(s->bytes.begin() + static_cast<long>((l * 2048 + y) * row),
                             s->bytes.begin() + static_cast<long>((l * 2048 + y + 1) * row),
                             pattern(row, static_cast<uint8_t>(l * 31 + y)).begin()))
          << "layer " << l << ", row " << y;
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->bytes.size(), sizeof(renderer::Constants));
  EXPECT_EQ(std::vector<uint8_t>(k->bytes.begin(), k->bytes.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(InputCopyTest, ARequestWaitsForARenderThatBringsTheGamesRows) {
  renderer::request_input_copy();
  ASSERT_TRUE(render());  // without the rows: the light as ever, nothing copied
  EXPECT_TRUE(renderer::input_copy_wanted());
  for (const sim::Command& c : list->addon_commands()) EXPECT_NE(c.kind, sim::CommandKind::copy_texture_to_buffer);
  renderer::CopiedInputs out;
  EXPECT_EQ(renderer::poll_input_copy(&out, nullptr), InputCopyPoll::waiting);
  renderer::cancel_input_copy();
  EXPECT_FALSE(renderer::input_copy_wanted());
  ASSERT_TRUE(render_kept());
  EXPECT_EQ(renderer::poll_input_copy(&out, nullptr), InputCopyPoll::none) << "no request: nothing taken";
}

TEST_F(InputCopyTest, ACopyThatCannotBeMadeSaysWhyAndTheLightGoesOn) {
  struct Case {
    const char* label;
    std::function<void()> before;  // after the request, before the render
    const char* why;
  };
  const Case cases[] = {
      {"the device refuses the read-back buffer",
       [&] {
         device->resource_creations_before_failing = 0;
         device->fail_resource_creations = 1;
       },
       "The light's inputs were not kept: the device refused a read-back buffer of "},
      {"a 24-bit shadow map",
       [&] {
         in.shadow_map =
             device->make_texture(2048, 2048, 4, 44, host::usage::depth_stencil | host::usage::shader_resource);
       },
       "The light's inputs were not kept: the sun's shadow map is of format 44, which a capture cannot copy"},
  };
  ASSERT_TRUE(render());  // the light's own objects made: the next creation is the copy's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    renderer::request_input_copy();
    c.before();
    EXPECT_TRUE(render_kept()) << "the light itself goes on";
    renderer::CopiedInputs out;
    std::string why;
    EXPECT_EQ(renderer::poll_input_copy(&out, &why), InputCopyPoll::failed);
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    EXPECT_FALSE(renderer::input_copy_wanted());
    in.shadow_map = game->shadow_map;
  }
}

TEST_F(InputCopyTest, ACancelledCopyIsRetiredAndTheReleaseSaysTheDeviceWentAway) {
  renderer::request_input_copy();
  ASSERT_TRUE(render_kept());
  const host::resource buffer = copy().buffer;
  renderer::cancel_input_copy();
  EXPECT_TRUE(device->resource_exists(buffer)) << "a list in flight may still copy into it";
  for (int i = 0; i < 17; ++i) build();
  EXPECT_FALSE(device->resource_exists(buffer)) << "destroyed with the retired light textures";

  renderer::request_input_copy();
  ASSERT_TRUE(render_kept());
  const host::resource second = copy().buffer;
  renderer::ReleaseRenderer(device);
  EXPECT_FALSE(device->resource_exists(second)) << "the release destroys at once";
  renderer::CopiedInputs out;
  std::string why;
  EXPECT_EQ(renderer::poll_input_copy(&out, &why), InputCopyPoll::failed);
  EXPECT_EQ(why, "The light's inputs were not kept: the game's device went away before they came back");
}

}  // namespace
}  // namespace test
