#include "sim/sim_recording_threads.hpp"

namespace sim {

RecordingThreads::RecordingThreads(size_t count) {
  threads_.reserve(count);
  for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { serve(i); });
}

RecordingThreads::~RecordingThreads() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RecordingThreads::run(const std::function<void(size_t)>& work) {
  std::unique_lock<std::mutex> g(lock_);
  work_ = &work;
  busy_ = threads_.size();
  ++frame_;
  wake_.notify_all();
  done_.wait(g, [this] { return busy_ == 0; });
  work_ = nullptr;
}

void RecordingThreads::serve(size_t index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [&] { return stopping_ || frame_ != seen; });
    if (stopping_) return;
    seen = frame_;
    const std::function<void(size_t)>* work = work_;
    // The part is recorded without the lock: the threads record at the same time.
    g.unlock();
    (*work)(index);
    g.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace sim
