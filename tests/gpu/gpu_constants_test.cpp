// The frame constants as the program sees them: every field of the C++ record, read by its
// name in the shader, lands on the row where the record puts it.
#include <cstddef>
#include <cstring>
#include <sstream>

#include "gpu/gpu_program.hpp"
#include "renderer/renderer_constants.hpp"

namespace gpu {
namespace {

using renderer::Constants;

struct Field {
  const char* name;  // the same name in the C++ record and in the program
  size_t offset;     // bytes, in the C++ record
  size_t rows;       // 16-byte rows (array length, 1 for a single row)
  bool array;
};

#define SUNWEFT_ROW(n) \
  Field { #n, offsetof(Constants, n), 1, false }
#define SUNWEFT_ROWS(n) \
  Field { #n, offsetof(Constants, n), sizeof(Constants::n) / 16, true }
const Field fields[] = {
    SUNWEFT_ROW(Params),    SUNWEFT_ROWS(InvViewProj), SUNWEFT_ROW(CameraPos),     SUNWEFT_ROWS(Cascades),
    SUNWEFT_ROW(SunDir),    SUNWEFT_ROW(SunColor),     SUNWEFT_ROW(Fog),           SUNWEFT_ROW(March),
    SUNWEFT_ROW(Haze),      SUNWEFT_ROWS(HazeColor),   SUNWEFT_ROWS(PrevViewProj), SUNWEFT_ROW(PrevCameraPos),
    SUNWEFT_ROW(DepthRect), SUNWEFT_ROW(OutputRect),   SUNWEFT_ROW(Frame),         SUNWEFT_ROW(OutputSize),
    SUNWEFT_ROW(InputSize), SUNWEFT_ROW(Lights),       SUNWEFT_ROW(PointShadow),   SUNWEFT_ROW(Terrain),
    SUNWEFT_ROW(Dust),
};
#undef SUNWEFT_ROW
#undef SUNWEFT_ROWS

// A test entry, compiled with the program: stores each field, by its name, at the field's
// offset in the C++ record.
std::string probe_entry() {
  std::ostringstream s;
  s << "\n[numthreads(1, 1, 1)]\nvoid CSProbeConstants() {\n";
  for (const Field& f : fields) {
    for (size_t r = 0; r < f.rows; ++r) {
      s << "  GlobalsOut.Store4(" << f.offset + 16 * r << "u, asuint(" << f.name;
      if (f.array) s << "[" << r << "]";
      s << "));\n";
    }
  }
  s << "}\n";
  return s.str();
}

TEST(ConstantsFields, CoverTheWholeRecordInOrder) {
  size_t next = 0;
  for (const Field& f : fields) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + 16 * f.rows;
  }
  EXPECT_EQ(next, sizeof(Constants));
  EXPECT_EQ(next, 44u * 16u);
}

TEST_F(GpuTest, ConstantsLayoutOfTheProgramEqualsTheRecord) {
  Pipeline* p = pipeline(program_text() + probe_entry(), "CSProbeConstants");
  ASSERT_NE(p, nullptr);

  // Every 32-bit word a different, ordinary float, so a field read from another row shows.
  Constants constants;
  auto* words = reinterpret_cast<uint32_t*>(&constants);
  for (size_t i = 0; i < sizeof(Constants) / 4; ++i) {
    float v = 1.5f + static_cast<float>(i);
    std::memcpy(&words[i], &v, 4);
  }
  Buffer* cb = vk.make_buffer(2048);  // a constant ring slot's size
  Buffer* out = vk.make_buffer(sizeof(Constants));
  ASSERT_TRUE(cb != nullptr && out != nullptr);
  std::memcpy(cb->mapped, &constants, sizeof(constants));

  LightBindings b;
  b.constants = {cb, 0, 2048};
  b.globals_out = {out, 0, out->size};
  std::string error;
  ASSERT_TRUE(vk.dispatch(p, b, 1, 1, 1, &error)) << error;

  const auto* seen = static_cast<const uint32_t*>(out->mapped);
  for (const Field& f : fields) {
    for (size_t r = 0; r < f.rows; ++r) {
      size_t row = f.offset / 16 + r;
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(seen[row * 4 + c], words[row * 4 + c]) << f.name << "[" << r << "] component " << c;
    }
  }
}

}  // namespace
}  // namespace gpu
