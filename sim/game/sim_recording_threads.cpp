#include "sim/game/sim_recording_threads.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace sim {
namespace {

inline void spin_pause() {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins while `waiting()` holds, for at most `budget` (the clock is read every 64 turns); true
// when it stopped holding.
template <typename Waiting>
bool spin_while(Waiting waiting, std::chrono::microseconds budget) {
  if (budget.count() <= 0) return !waiting();
  const auto until = std::chrono::steady_clock::now() + budget;
  for (uint32_t turn = 1; waiting(); ++turn) {
    spin_pause();
    if ((turn & 63) == 0 && std::chrono::steady_clock::now() >= until) return !waiting();
  }
  return true;
}

}  // namespace

RecordingThreads::RecordingThreads(size_t count, std::chrono::microseconds spin_budget)
    : spin_budget_(spin_budget), slots_(new Slot[count]) {
  threads_.reserve(count);
  for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { serve(i); });
}

RecordingThreads::~RecordingThreads() {
  for (size_t i = 0; i < threads_.size(); ++i) hand_over(i, nullptr, true);
  for (std::thread& t : threads_) t.join();
}

void RecordingThreads::hand_over(size_t index, const std::function<void(size_t)>* work, bool stopping) {
  Slot& s = slots_[index];
  {
    std::lock_guard<std::mutex> g(s.lock);
    ++s.frame;
    s.work = work;
    s.stopping = stopping;
    s.posted.store(s.frame, std::memory_order_release);
  }
  s.wake.notify_one();
}

void RecordingThreads::wait_until_done() {
  if (spin_while([this] { return busy_.load(std::memory_order_acquire) != 0; }, spin_budget_)) return;
  std::unique_lock<std::mutex> g(done_lock_);
  done_.wait(g, [this] { return busy_.load(std::memory_order_acquire) == 0; });
}

void RecordingThreads::run(const std::function<void(size_t)>& work) {
  busy_.store(threads_.size(), std::memory_order_relaxed);
  for (size_t i = 0; i < threads_.size(); ++i) hand_over(i, &work, false);
  wait_until_done();
}

void RecordingThreads::serve(size_t index) {
  Slot& s = slots_[index];
  uint64_t seen = 0;
  for (;;) {
    const std::function<void(size_t)>* work = nullptr;
    // The wait below decides; the spin only keeps the thread awake while a frame is near.
    spin_while([&] { return s.posted.load(std::memory_order_acquire) == seen; }, spin_budget_);
    {
      std::unique_lock<std::mutex> g(s.lock);
      s.wake.wait(g, [&] { return s.frame != seen; });
      if (s.stopping) return;
      seen = s.frame;
      work = s.work;
    }
    (*work)(index);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Under the lock, so that the main thread cannot test busy_ and then miss this wake.
      std::lock_guard<std::mutex> g(done_lock_);
      done_.notify_one();
    }
  }
}

}  // namespace sim
