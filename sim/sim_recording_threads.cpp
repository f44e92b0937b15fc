#include "sim/sim_recording_threads.hpp"

namespace sim {

RecordingThreads::RecordingThreads(size_t count) : slots_(new Slot[count]) {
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
  }
  s.wake.notify_one();
}

void RecordingThreads::wait_until_done() {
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
