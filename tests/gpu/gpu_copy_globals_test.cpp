// CSCopyGlobals: the game's global constants copied row by row into the add-on's buffer.
#include <cstring>
#include <random>

#include "gpu/gpu_program.hpp"

namespace gpu {
namespace {

constexpr uint32_t rows = 352;
constexpr uint32_t copied_bytes = rows * 16;  // 5632
constexpr uint32_t sentinel = 0xA5A5A5A5u;

TEST_F(GpuTest, CopyGlobalsCopiesEveryRowBitForBitAndNothingElse) {
  Pipeline* p = pipeline(program_text(), "CSCopyGlobals");
  ASSERT_NE(p, nullptr);

  // The game's buffer: its global constants at an offset, more constants after them.
  const VkDeviceSize offset = 4 * vk.uniform_offset_alignment();
  Buffer* game = vk.make_buffer(offset + 2 * copied_bytes);
  ASSERT_NE(game, nullptr);
  auto* words = static_cast<uint32_t*>(game->mapped);
  std::mt19937 random(20240607u);
  for (size_t i = 0; i < (offset + 2 * copied_bytes) / 4; ++i) words[i] = random();
  // Values a float path could change: NaNs with payloads (quiet, signalling, negative),
  // infinities, negative zero, denormals.
  const uint32_t special[] = {0x7FC00000u, 0x7FC00001u, 0x7F800001u, 0xFFFFFFFFu, 0x7F800000u,
                              0xFF800000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0xFFBFFFFFu};
  uint32_t* globals = words + offset / 4;
  for (size_t i = 0; i < std::size(special); ++i) {
    globals[i] = special[i];                                            // first rows
    globals[rows * 4 - 1 - i] = special[i];                             // last rows
    globals[(rows / 2) * 4 + i] = special[std::size(special) - 1 - i];  // the middle
  }

  Buffer* out = vk.make_buffer(copied_bytes + 1024);
  ASSERT_NE(out, nullptr);
  auto* result = static_cast<uint32_t*>(out->mapped);
  for (size_t i = 0; i < out->size / 4; ++i) result[i] = sentinel;

  LightBindings b;
  b.game_globals = {game, offset, copied_bytes};
  b.globals_out = {out, 0, out->size};  // the whole buffer: a write past the rows would show
  std::string error;
  ASSERT_TRUE(vk.dispatch(p, b, 6, 1, 1, &error)) << error;  // 384 threads

  for (uint32_t row = 0; row < rows; ++row)
    for (uint32_t c = 0; c < 4; ++c)
      ASSERT_EQ(result[row * 4 + c], globals[row * 4 + c]) << "row " << row << " component " << c;
  for (size_t i = copied_bytes / 4; i < out->size / 4; ++i)
    ASSERT_EQ(result[i], sentinel) << "written past the copied rows at byte " << i * 4;
}

}  // namespace
}  // namespace gpu
