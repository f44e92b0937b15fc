// Failures at random: the simulated host refusing the add-on's creations, maps and descriptor heap
// size queries now and then (and, through a test's stand-in for the compiler, its shader compiles),
// as a real host may under memory pressure or a driver's hiccup. The soak plays thousands of frames
// with them; the sweep of host failures (frame_host_failures_test) fails each call on its own.
//
// Contract:
// - start(rate, seed): from then on each call of a refusable kind fails with probability 1/rate
//   (rate 0: none), the n-th call asked (of any kind) deciding by a hash of the seed and n. The
//   same seed gives the same sequence of decisions; with several threads asking, which call meets
//   which decision may differ from run to run, so a repeated run fails the same kinds at about the
//   same frames, not always the very same calls.
// - refuse(kind) is asked by the host's objects before the add-on's call does anything. The game's
//   own creations through the host (Device::make_resource, make_view, game_create_*, the host's
//   back buffers) are never refused: a GameSide on the calling thread says it is the game.
// - Thread safety: every member may be called from any thread; nothing takes a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim {

enum class Refusable : uint8_t { resource, view, pipeline, layout, timestamp_heap, map, heap_size, compile };
inline constexpr size_t refusable_kinds = 8;
// "resource creations", "maps", ...: the kind as a summary names it.
const char* refusable_name(Refusable kind);

class RandomFailures {
 public:
  void start(uint32_t rate, uint64_t seed);
  void stop() { rate_.store(0, std::memory_order_relaxed); }
  // Whether this call of the kind fails (counted when it does). False on a GameSide thread.
  bool refuse(Refusable kind);
  uint64_t injected() const;                // failures so far, of every kind
  uint64_t injected(Refusable kind) const;  // of one kind
  uint32_t rate() const { return rate_.load(std::memory_order_relaxed); }
  uint64_t seed() const { return seed_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> rate_{0};                      // one call in this many fails; 0 none
  std::atomic<uint64_t> seed_{0};                      // the decisions' seed
  std::atomic<uint64_t> asked_{0};                     // calls asked so far (each draws the next decision)
  std::atomic<uint64_t> injected_[refusable_kinds]{};  // failures so far, by kind
};

// While one lives on a thread, nothing the thread asks of the host is refused (the game's side).
class GameSide {
 public:
  GameSide();
  ~GameSide();
  GameSide(const GameSide&) = delete;
  GameSide& operator=(const GameSide&) = delete;
  static bool active();  // a GameSide lives on the calling thread
};

}  // namespace sim
