#include "sim/host/sim_failures.hpp"

namespace sim {
namespace {

thread_local int t_game_side = 0;  // GameSides alive on this thread

// SplitMix64's finaliser: neighbouring inputs give unrelated outputs.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

const char* refusable_name(Refusable kind) {
  switch (kind) {
    case Refusable::resource:
      return "resource creations";
    case Refusable::view:
      return "view creations";
    case Refusable::pipeline:
      return "pipeline creations";
    case Refusable::layout:
      return "layout creations";
    case Refusable::timestamp_heap:
      return "timestamp heaps";
    case Refusable::map:
      return "maps";
    case Refusable::heap_size:
      return "heap size queries";
    case Refusable::compile:
      return "compiles";
  }
  return "?";
}

void RandomFailures::start(uint32_t rate, uint64_t seed) {
  seed_.store(seed, std::memory_order_relaxed);
  asked_.store(0, std::memory_order_relaxed);
  rate_.store(rate, std::memory_order_release);
}

bool RandomFailures::refuse(Refusable kind) {
  const uint32_t rate = rate_.load(std::memory_order_acquire);
  if (rate == 0 || GameSide::active()) return false;
  const uint64_t n = asked_.fetch_add(1, std::memory_order_relaxed);
  if (mix(seed_.load(std::memory_order_relaxed) ^ mix(n)) % rate != 0) return false;
  injected_[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
  return true;
}

uint64_t RandomFailures::injected() const {
  uint64_t n = 0;
  for (const auto& k : injected_) n += k.load(std::memory_order_relaxed);
  return n;
}

uint64_t RandomFailures::injected(Refusable kind) const {
  return injected_[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}

GameSide::GameSide() { ++t_game_side; }
GameSide::~GameSide() { --t_game_side; }
bool GameSide::active() { return t_game_side != 0; }

}  // namespace sim
