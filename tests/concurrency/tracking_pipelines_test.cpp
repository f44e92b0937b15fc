// The pipeline registry under several threads: pipelines and layouts created and destroyed
// while other threads query them, with the shader dump writing the same files from two threads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using Stage = host::pipeline_subobject_type;

using PipelineThreads = test::AddonTest;

TEST_F(PipelineThreads, CreatedAndDestroyedWhileOthersQuery) {
  ASSERT_EQ(::mkdir((addon_dir + "Sunweft").c_str(), 0755), 0);
  host->set_config("Sunweft", "DumpShaders", "0000C0DE");
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();

  constexpr uint32_t creators = 4, readers = 4, per_creator = 300, kinds = 5;
  const uint32_t hashes[kinds] = {0x0000C0DE, 0x11111111, 0x22222222, 0x33333333, 0x44444444};
  std::vector<std::vector<uint8_t>> codes;
  for (uint32_t h : hashes) codes.push_back(sim::bytecode_with_hash(h, 96));
  auto handle_of = [](uint32_t creator, uint32_t n) { return host::pipeline{(uint64_t{creator + 1} << 32) | n}; };

  host::descriptor_range cb;
  cb.dx_register_index = 13;
  cb.count = 1;
  cb.binding = 4;
  cb.type = host::descriptor_type::constant_buffer;
  host::pipeline_layout_param table;
  table.type = host::pipeline_layout_param_type::descriptor_table;
  table.descriptor_table = {1, &cb};

  std::atomic<int> creators_left{creators};
  std::atomic<uint64_t> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t c = 0; c < creators; ++c) {
    threads.emplace_back([&, c] {
      for (uint32_t n = 0; n < per_creator; ++n) {
        const std::vector<uint8_t>& code = codes[n % kinds];
        host::shader_desc d{code.data(), code.size(), nullptr};
        host::pipeline_subobject so{n % 2 == 0 ? Stage::compute_shader : Stage::pixel_shader, 1, &d};
        host->fire<host::event::init_pipeline>(static_cast<host::device*>(device), host::pipeline_layout{}, 1u,
                                               static_cast<const host::pipeline_subobject*>(&so), handle_of(c, n));
        host::pipeline_layout layout{handle_of(c, n).handle};
        host->fire<host::event::init_pipeline_layout>(static_cast<host::device*>(device), 1u,
                                                      static_cast<const host::pipeline_layout_param*>(&table), layout);
        if (n % 3 == 0) {
          host->fire<host::event::destroy_pipeline>(static_cast<host::device*>(device), handle_of(c, n));
          host->fire<host::event::destroy_pipeline_layout>(static_cast<host::device*>(device), layout);
        }
      }
      creators_left.fetch_sub(1);
    });
  }
  for (uint32_t r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] {
      uint32_t n = r;
      while (creators_left.load() > 0) {
        n = (n * 13 + 5) % per_creator;
        const host::pipeline p = handle_of(n % creators, n);
        const uint32_t expected = hashes[n % kinds];
        const uint32_t cs = tracking::compute_shader_of(p), ps = tracking::pixel_shader_of(p);
        if (n % 2 == 0 ? (ps != 0 || (cs != 0 && cs != expected)) : (cs != 0 || (ps != 0 && ps != expected)))
          wrong.fetch_add(1);
        tracking::TableSlot slot;
        if (tracking::find_constant_buffer_slot({p.handle}, 13, &slot) && (slot.param_index != 0 || slot.offset != 4))
          wrong.fetch_add(1);
        (void)tracking::pipeline_counts();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);

  const tracking::PipelineCounts counts = tracking::pipeline_counts();
  EXPECT_EQ(counts.compute, creators * per_creator / 2);
  EXPECT_EQ(counts.graphics, creators * per_creator / 2);
  EXPECT_EQ(counts.without_shaders, 0u);
  EXPECT_EQ(counts.live, creators * (per_creator - per_creator / 3));
  for (uint32_t c = 0; c < creators; ++c)
    for (uint32_t n = 0; n < per_creator; ++n) {
      const uint32_t expected = n % 3 == 0 ? 0 : hashes[n % kinds];
      ASSERT_EQ(n % 2 == 0 ? tracking::compute_shader_of(handle_of(c, n)) : tracking::pixel_shader_of(handle_of(c, n)),
                expected);
    }
  std::vector<char> dumped;
  ASSERT_TRUE(os::read_file(addon_dir + "Sunweft/shader_0000C0DE.bin", &dumped));
  EXPECT_EQ(dumped, std::vector<char>(codes[0].begin(), codes[0].end()));
}

// A reading thread keeps its answers cached; a change made on another thread (a pipeline made
// again under the same handle, a layout replaced) must reach it as soon as it is told of it.
TEST_F(PipelineThreads, AnotherThreadsChangeReachesAThreadsCachedAnswer) {
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  const host::pipeline handle{0x7000};
  const host::pipeline_layout layout{0x7100};
  auto make = [&](uint32_t ps, uint32_t reg) {
    std::vector<uint8_t> code = sim::bytecode_with_hash(ps, 64);
    host::shader_desc d{code.data(), code.size(), nullptr};
    host::pipeline_subobject so{Stage::pixel_shader, 1, &d};
    host->fire<host::event::init_pipeline>(static_cast<host::device*>(device), host::pipeline_layout{}, 1u,
                                           static_cast<const host::pipeline_subobject*>(&so), handle);
    host::pipeline_layout_param p;
    p.type = host::pipeline_layout_param_type::push_descriptors;
    p.push_descriptors.dx_register_index = reg;
    p.push_descriptors.count = 1;
    p.push_descriptors.type = host::descriptor_type::constant_buffer;
    host->fire<host::event::init_pipeline_layout>(static_cast<host::device*>(device), 1u,
                                                  static_cast<const host::pipeline_layout_param*>(&p), layout);
  };
  make(0x0A0A0A0A, 1);

  constexpr uint32_t changes = 200;
  std::atomic<uint32_t> made{0};  // how many changes the writer has finished
  std::atomic<uint32_t> stale{0};
  std::thread reader([&] {
    for (uint32_t seen = 0; seen < changes;) {
      const uint32_t now = made.load(std::memory_order_acquire);
      const uint32_t ps = tracking::pixel_shader_of(handle);
      uint32_t reg = 0, space = 0;
      const bool found = tracking::first_range_of(layout, 0, &reg, &space);
      // Every change up to `now` happened before these queries: at least that one must show.
      if (ps < 0x0A0A0A0A + now || !found || reg < 1 + now) stale.fetch_add(1);
      seen = now;
    }
  });
  for (uint32_t i = 1; i <= changes; ++i) {
    make(0x0A0A0A0A + i, 1 + i);
    made.store(i, std::memory_order_release);
  }
  reader.join();
  EXPECT_EQ(stale.load(), 0u);
}

}  // namespace
