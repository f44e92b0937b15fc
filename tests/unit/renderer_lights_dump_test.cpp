// The lights dump's recording: one copy-pass dispatch per block the game's lighting constants
// hold, every dump buffer copied into the ring's next slot, and the read-back of a finished dump.
//
// The simulated device does not run the recorded copies; a test writes what the GPU would have
// copied straight into the ring's memory.
#include <cstring>
#include <string>
#include <vector>

#include "renderer/renderer_lights_dump.hpp"
#include "renderer/renderer_resources.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

class LightsDumpTest : public RendererTest {
 protected:
  // The fixture's names, with the game's lighting constants and the dump's objects.
  sim::HandleNames dump_names(host::resource lighting) {
    sim::HandleNames n = names();
    n[lighting.handle] = "lighting";
    const renderer::Renderer& r = addon().renderer;
    for (uint32_t i = 0; i < renderer::lights_dump_buffer_count; ++i) {
      n[r.lights_dump[i].buffer.handle] = "dump" + std::to_string(i);
      n[r.lights_dump[i].view.handle] = "dump" + std::to_string(i) + ".uav";
    }
    n[r.lights_dump_ring.buffer.handle] = "dump.ring";
    n.erase(0);
    return n;
  }
  host::resource lighting_buffer(uint64_t size) {
    return device->make_buffer(size, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer, "lighting");
  }
};

struct BlocksCase {
  const char* label;
  uint64_t buffer_size;  // bytes of the game's lighting constants buffer
  uint64_t offset;       // the range's offset in it
  uint32_t blocks;       // dispatches expected
};
inline void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.label; }

class LightsDumpBlocks : public LightsDumpTest, public ::testing::WithParamInterface<BlocksCase> {};

TEST_P(LightsDumpBlocks, DispatchesTheBlocksTheBufferHoldsAndCopiesAllTen) {
  const BlocksCase& c = GetParam();
  start();
  const host::resource lighting = lighting_buffer(c.buffer_size);
  ASSERT_TRUE(renderer::RecordLightsDump(list, {lighting, c.offset, 56320}));
  const std::vector<std::string> rows = sim::command_texts(list->addon_commands(), dump_names(lighting));

  std::vector<std::string> expected = {"bind 0x800 copy_globals"};
  for (uint32_t i = 0; i < c.blocks; ++i) {
    expected.push_back("push 0x20 layout p3 cbv lighting+" + std::to_string(c.offset + 5632 * i) + ":5632");
    expected.push_back("push 0x20 layout p4 buffer-uav dump" + std::to_string(i) + ".uav");
    expected.push_back("dispatch 6 1 1");
  }
  for (uint32_t i = 0; i < 10; ++i) {
    const std::string d = "dump" + std::to_string(i);
    expected.push_back("barrier " + d + " 0x8>0x800");
    expected.push_back("copy " + d + "+0 > dump.ring+" + std::to_string(5632 * i) + " 5632");
    expected.push_back("barrier " + d + " 0x800>0x8");
  }
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(addon().renderer.lights_dump_ring.copies, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, LightsDumpBlocks,
                         ::testing::Values(BlocksCase{"all_ten", 56320, 0, 10},
                                           BlocksCase{"a_larger_buffer", 65536, 0, 10},
                                           BlocksCase{"three_blocks_and_a_little", 5632 * 3 + 100, 0, 3},
                                           BlocksCase{"two_left_after_the_offset", 56320, 5632 * 8, 2},
                                           BlocksCase{"shorter_than_one_block", 5000, 0, 0},
                                           BlocksCase{"offset_beyond_the_end", 56320, 60000, 0}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(LightsDumpTest, EachDumpTakesTheRingsNextSlotAndIsReadFourDumpsLater) {
  start();
  const host::resource lighting = lighting_buffer(56320);
  std::vector<uint8_t> out(56320, 0);
  EXPECT_FALSE(renderer::ReadBackLightsDump(device, out.data())) << "no ring yet";
  renderer::Renderer& r = addon().renderer;
  for (uint32_t n = 0; n < 5; ++n) {
    list->clear_commands();
    ASSERT_TRUE(renderer::RecordLightsDump(list, {lighting, 0, 56320}));
    const std::vector<std::string> rows = sim::command_texts(list->addon_commands(), dump_names(lighting));
    EXPECT_TRUE(AnyRowContains(rows, "copy dump0+0 > dump.ring+" + std::to_string(56320 * (n % 6)) + " 5632"))
        << "dump " << n;
    std::vector<uint8_t> dumped(56320, static_cast<uint8_t>(n + 1));  // what the GPU copied
    device->write_buffer(r.lights_dump_ring.buffer, 56320 * n, dumped.data(), dumped.size());
    if (n < 4) {
      EXPECT_FALSE(renderer::ReadBackLightsDump(device, out.data())) << "after dump " << n;
    }
  }
  ASSERT_TRUE(renderer::ReadBackLightsDump(device, out.data()));
  EXPECT_EQ(out.front(), 1u) << "the first dump, now four dumps old";
  EXPECT_EQ(out.back(), 1u);
  EXPECT_FALSE(renderer::ReadBackLightsDump(device, out.data())) << "read once";
  EXPECT_EQ(live().resources, game_objects.resources + 11 + 1) << "ten dump buffers, the ring, and the test's buffer";
}

TEST_F(LightsDumpTest, NothingIsRecordedWithoutTheGamesBufferTheProgramOrTheDumpsObjects) {
  start(1920, 1080, false);
  const host::resource lighting = lighting_buffer(56320);
  EXPECT_FALSE(renderer::RecordLightsDump(list, {lighting, 0, 56320})) << "the program is not built";
  build();
  EXPECT_FALSE(renderer::RecordLightsDump(list, {{}, 0, 56320})) << "no buffer";
  EXPECT_FALSE(renderer::RecordLightsDump(nullptr, {lighting, 0, 56320})) << "no list";

  device->view_creations_before_failing = 4;
  device->fail_view_creations = 1;  // the fifth dump buffer's view
  EXPECT_FALSE(renderer::RecordLightsDump(list, {lighting, 0, 56320}));
  EXPECT_TRUE(list->addon_commands().empty());
  EXPECT_EQ(addon().renderer.lights_dump_ring.buffer.handle, 0u);

  device->fail_resource_creations = 1;  // the ring, once the buffers are made
  device->resource_creations_before_failing = 6;
  EXPECT_FALSE(renderer::RecordLightsDump(list, {lighting, 0, 56320}));
  EXPECT_TRUE(list->addon_commands().empty());

  EXPECT_TRUE(renderer::RecordLightsDump(list, {lighting, 0, 56320})) << "the next dump makes what is missing";
  EXPECT_EQ(live().resources, game_objects.resources + 11 + 1);
}

}  // namespace
}  // namespace test
