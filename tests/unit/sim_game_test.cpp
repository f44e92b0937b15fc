// The simulated game: the shaders it makes carry the hashes asked for, and a frame plays through.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "sim/game/sim_game.hpp"
#include "sim/game/sim_recording_threads.hpp"

namespace {

TEST(SimGame, BytecodeCarriesTheAskedHash) {
  const char check[] = "123456789";
  EXPECT_EQ(sim::crc32_of(check, 9), 0xCBF43926u);
  for (uint32_t h : {0x9A6F318Eu, 0x146B747Cu, 0x382CDBDBu, 0u, 0xFFFFFFFFu}) {
    for (size_t size : {4u, 5u, 96u}) {
      auto code = sim::bytecode_with_hash(h, size);
      EXPECT_EQ(code.size(), size);
      EXPECT_EQ(sim::crc32_of(code.data(), code.size()), h) << std::hex << h << " size " << size;
    }
  }
}

TEST(SimGame, FramePlaysOnSeveralThreads) {
  sim::Host host;
  sim::GameOptions o;
  o.threads = 4;
  o.filler_draws = 40;
  sim::Game game(host, o);
  game.play_frame();
  size_t draws = 0;
  for (auto* l : game.lists)
    for (const auto& c : l->commands())
      draws += c.kind == sim::CommandKind::draw || c.kind == sim::CommandKind::draw_indexed;
  EXPECT_EQ(draws, 8u + 16u + 1u + 40u);
  EXPECT_EQ(game.frame, 1u);
}

// Whether the idle threads sleep at once or spin first, run() hands every thread its part and
// returns only once each part is done, frame after frame, and a part runs on the same thread each
// time (what a handler keeps per thread stays warm).
TEST(SimGame, RecordingThreadsFinishEveryPartWithOrWithoutSpinning) {
  struct Case {
    const char* label;
    uint32_t spin_us;
  } cases[] = {{"sleep at once", 0}, {"spin briefly", 50}, {"spin through the frame", 20000}};
  for (const Case& c : cases) {
    constexpr size_t threads = 4;
    sim::RecordingThreads recorders(threads, std::chrono::microseconds{c.spin_us});
    std::atomic<int> done[threads] = {};
    std::thread::id ran_on[threads];
    std::atomic<bool> same_thread{true};
    for (int frame = 1; frame <= 200; ++frame) {
      const std::function<void(size_t)> work = [&](size_t i) {
        if (frame == 1)
          ran_on[i] = std::this_thread::get_id();
        else if (ran_on[i] != std::this_thread::get_id())
          same_thread = false;
        done[i].fetch_add(1);
      };
      recorders.run(work);
      for (size_t i = 0; i < threads; ++i) ASSERT_EQ(done[i].load(), frame) << c.label << ", thread " << i;
    }
    EXPECT_TRUE(same_thread.load()) << c.label;
    std::set<std::thread::id> distinct(std::begin(ran_on), std::end(ran_on));
    EXPECT_EQ(distinct.size(), threads) << c.label;
  }
}

// With a thread CPU clock given, the game sums it around each recording part, on whichever thread
// records it: here a clock that moves by 5 at each read on its own thread, so each part adds
// exactly 5 (and a clock read on the wrong thread, or left unread, would show).
thread_local uint64_t t_fake_cpu = 0;
uint64_t fake_thread_cpu_ns() { return t_fake_cpu += 5; }

TEST(SimGame, RecordingCpuSumsEveryPartsThreadClock) {
  struct Case {
    const char* label;
    uint32_t threads;
    bool clock;
    uint64_t after_two_frames;
  } cases[] = {{"one thread", 1, true, 2 * 5}, {"three threads", 3, true, 2 * 3 * 5}, {"no clock", 3, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::Host host;
    sim::GameOptions o;
    o.threads = c.threads;
    o.thread_cpu_ns = c.clock ? fake_thread_cpu_ns : nullptr;
    sim::Game game(host, o);
    game.play_frame();
    game.play_frame();
    EXPECT_EQ(game.recording_cpu_ns(), c.after_two_frames);
  }
}

}  // namespace
