// The renderer's side of the lights dump: the copy pass over each block of the game's lighting
// constants its buffer holds, every dump buffer copied into the ring's next slot, the refusals
// that record nothing, and the read-back that returns only a slot the GPU is done with.
//
// The simulated device does not run the copies; a test writes what the GPU would have copied
// straight into the ring's memory.
#include <cstring>
#include <string>
#include <vector>

#include "renderer/renderer_lights_dump.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class RendererLightsDumpTest : public RendererTest {
 protected:
  // What the renderer recorded, with the fixture's names, the dump's buffers ("dump0" to
  // "dump9", their views) and ring, and `lighting` as "lighting".
  std::vector<std::string> dumped(host::resource lighting = {}) {
    sim::HandleNames n = names();
    n[lighting.handle] = "lighting";
    const renderer::Renderer& r = addon().renderer;
    for (uint32_t i = 0; i < renderer::lights_dump_buffer_count; ++i) {
      n[r.lights_dump[i].buffer.handle] = "dump" + std::to_string(i);
      n[r.lights_dump[i].view.handle] = "dump" + std::to_string(i) + ".uav";
    }
    n[r.lights_dump_ring.buffer.handle] = "dump.ring";
    n.erase(0);
    return sim::command_texts(list->addon_commands(), n);
  }

  // What a dump of `blocks` blocks of `buffer_name` from `offset` into ring slot `slot` records.
  static std::vector<std::string> expected(const std::string& buffer_name, uint32_t blocks, uint64_t offset,
                                           uint32_t slot) {
    std::vector<std::string> rows = {"bind 0x800 copy_globals"};
    for (uint32_t i = 0; i < blocks; ++i) {
      // The first block's pushes bind every parameter, the stand-bys where the pass reads nothing.
      if (i == 0) {
        rows.push_back("push 0x20 layout p0 cbv zeros+0:56320");
        rows.push_back(
            "push 0x20 layout p1 srv spare.srv spare.array spare.srv spare.srv spare.srv spare.srv spare.array "
            "spare.array");
        rows.push_back("push 0x20 layout p2 uav spare.uav spare.uav");
      }
      rows.push_back("push 0x20 layout p3 cbv " + buffer_name + "+" + std::to_string(offset + 5632ull * i) + ":5632");
      rows.push_back("push 0x20 layout p4 buffer-uav dump" + std::to_string(i) + ".uav");
      if (i == 0) {
        rows.push_back("push 0x20 layout p5 uav spare.uav");
        rows.push_back("push 0x20 layout p6 cbv zeros+0:56320");
      }
      rows.push_back("dispatch 6 1 1");
    }
    for (uint32_t i = 0; i < 10; ++i) {
      const std::string dump = "dump" + std::to_string(i);
      rows.push_back("barrier " + dump + " 0x8>0x800");
      rows.push_back("copy " + dump + "+0 > dump.ring+" + std::to_string(56320ull * slot + 5632ull * i) + " 5632");
      rows.push_back("barrier " + dump + " 0x800>0x8");
    }
    return rows;
  }

  // Writes a marker into ring slot `slot`, as the GPU's copy would have.
  void fill_slot(uint32_t ring_slot, uint32_t marker) {
    std::vector<uint32_t> words(56320 / 4, marker);
    device->write_buffer(addon().renderer.lights_dump_ring.buffer, 56320ull * ring_slot, words.data(), 56320);
  }
};

struct BlockCase {
  const char* label;
  uint64_t buffer_size;  // the game's lighting constants buffer
  uint64_t offset;       // the range's offset into it
  uint32_t blocks;       // blocks the copy pass runs over
};
inline void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }

class LightsDumpBlocks : public RendererLightsDumpTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(LightsDumpBlocks, CopiesTheBlocksThatFitAndEveryBufferIntoTheSlot) {
  const BlockCase& c = GetParam();
  start();
  const host::resource lighting =
      device->make_buffer(c.buffer_size, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer, "game lights");
  ASSERT_TRUE(renderer::RecordLightsDump(list, {lighting, c.offset, 56320}));
  EXPECT_TRUE(sequence_is(dumped(lighting), expected("lighting", c.blocks, c.offset, 0)));
  EXPECT_EQ(addon().renderer.lights_dump_ring.copies, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, LightsDumpBlocks,
                         ::testing::Values(BlockCase{"whole_list", 56320, 0, 10},
                                           BlockCase{"list_inside_a_larger_buffer", 65536, 4096, 10},
                                           BlockCase{"buffer_of_three_blocks_and_a_bit", 5632 * 3 + 100, 0, 3},
                                           BlockCase{"offset_leaves_two_blocks", 56320, 5632 * 8, 2},
                                           BlockCase{"offset_past_the_end", 56320, 60000, 0}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(RendererLightsDumpTest, EachDumpTakesTheRingsNextSlotAndMakesItsBuffersOnce) {
  start();
  const host::buffer_range lighting{game->lights_buffer, 0, 56320};
  ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
  const size_t made = live().resources;
  EXPECT_EQ(made, game_objects.resources + 11 + 4) << "ten dump buffers and the ring, the four stand-bys";
  EXPECT_EQ(live().views, game_objects.views + 10 + 4);
  for (uint32_t n = 1; n < 7; ++n) {
    list->clear_commands();
    ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
    EXPECT_TRUE(sequence_is(dumped(), expected("b13", 10, 0, n % 6))) << "dump " << n;
  }
  EXPECT_EQ(live().resources, made) << "nothing new once made";
  EXPECT_EQ(addon().renderer.lights_dump_ring.copies, 7u);
}

struct RefusalCase {
  const char* label;
  bool buffer;         // the range names a buffer
  bool build;          // the program is built (the copy pass and the layout exist)
  int made_first;      // resource creations that succeed before one fails
  int fail_resources;  // creations that fail then
};
inline void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class LightsDumpRefusals : public RendererLightsDumpTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LightsDumpRefusals, RecordNothing) {
  const RefusalCase& c = GetParam();
  start(1920, 1080, c.build);
  device->resource_creations_before_failing = c.made_first;
  device->fail_resource_creations = c.fail_resources;
  const host::buffer_range lighting{c.buffer ? game->lights_buffer : host::resource{}, 0, 56320};
  EXPECT_FALSE(renderer::RecordLightsDump(list, lighting));
  EXPECT_TRUE(list->addon_commands().empty());
  EXPECT_EQ(addon().renderer.lights_dump_ring.copies, 0u);
  // The next dump, with what failed now working, makes what is missing and records.
  device->fail_resource_creations = 0;
  if (!c.build) build();
  EXPECT_TRUE(renderer::RecordLightsDump(list, {game->lights_buffer, 0, 56320}));
  EXPECT_EQ(live().resources, game_objects.resources + 11 + 4)
      << "ten dump buffers and the ring, the four stand-bys, none twice";
}

INSTANTIATE_TEST_SUITE_P(Table, LightsDumpRefusals,
                         ::testing::Values(RefusalCase{"no_buffer", false, true, 0, 0},
                                           RefusalCase{"program_not_built", true, false, 0, 0},
                                           RefusalCase{"the_fifth_dump_buffer_cannot_be_made", true, true, 4, 1},
                                           RefusalCase{"the_ring_cannot_be_made", true, true, 10, 1}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(RendererLightsDumpTest, ReadBackReturnsOnlyASlotWithFourLaterDumps) {
  start();
  const host::buffer_range lighting{game->lights_buffer, 0, 56320};
  std::vector<uint32_t> out(56320 / 4, 0);
  const auto read = [&]() { return renderer::ReadBackLightsDump(device, out.data(), 56320); };
  EXPECT_FALSE(read()) << "no ring yet";

  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
    fill_slot(n, 0xA0 + n);
    EXPECT_FALSE(read()) << "after " << n + 1 << " dumps: the GPU may still be writing the first";
  }
  ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
  fill_slot(4, 0xA4);
  ASSERT_TRUE(read());
  EXPECT_EQ(out.front(), 0xA0u) << "the first dump's slot, whole";
  EXPECT_EQ(out.back(), 0xA0u);
  EXPECT_FALSE(read()) << "a slot is read once";
  EXPECT_FALSE(renderer::ReadBackLightsDump(device, out.data(), 56319)) << "a destination too small";

  ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
  ASSERT_TRUE(read());
  EXPECT_EQ(out.front(), 0xA1u);
}

TEST_F(RendererLightsDumpTest, ForgottenCopiesAreNeverReadBack) {
  start();
  const host::buffer_range lighting{game->lights_buffer, 0, 56320};
  std::vector<uint32_t> out(56320 / 4, 0);
  for (uint32_t n = 0; n < 5; ++n) {
    ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
    fill_slot(n, 0xB0 + n);
  }
  renderer::forget_lights_dump_copies();  // a new dump is armed
  for (uint32_t n = 5; n < 9; ++n) {
    ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
    fill_slot(n % 6, 0xB0 + n);
    EXPECT_FALSE(renderer::ReadBackLightsDump(device, out.data(), 56320)) << "a copy from before: dump " << n;
  }
  ASSERT_TRUE(renderer::RecordLightsDump(list, lighting));
  fill_slot(9 % 6, 0xB9);
  ASSERT_TRUE(renderer::ReadBackLightsDump(device, out.data(), 56320));
  EXPECT_EQ(out.front(), 0xB5u) << "the first copy after the arming";
}

}  // namespace
}  // namespace test
