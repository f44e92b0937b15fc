// The game's recording threads: one thread per command list, made once and kept for the game's
// life, as a game keeps its render workers. Each frame hands every thread its part and waits
// until all are done.
//
// Contract:
// - run(work) calls work(i) on thread i for every i < count() and returns when every call has
//   returned; it is called from one thread at a time (the game's main thread).
// - The threads are the same from frame to frame, so what a handler keeps per thread (its caches)
//   stays warm, as in a game.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class RecordingThreads {
 public:
  explicit RecordingThreads(size_t count);
  ~RecordingThreads();
  RecordingThreads(const RecordingThreads&) = delete;
  RecordingThreads& operator=(const RecordingThreads&) = delete;

  size_t count() const { return threads_.size(); }
  void run(const std::function<void(size_t)>& work);

 private:
  void serve(size_t index);

  std::mutex lock_;                                    // guards every field below but threads_
  std::condition_variable wake_;                       // a new frame, or the end
  std::condition_variable done_;                       // a thread finished its part
  const std::function<void(size_t)>* work_ = nullptr;  // this frame's work; guarded by lock_
  uint64_t frame_ = 0;                                 // frames handed out; guarded by lock_
  size_t busy_ = 0;                                    // threads still working on this frame; guarded by lock_
  bool stopping_ = false;                              // the threads are to end; guarded by lock_
  std::vector<std::thread> threads_;                   // made in the constructor, joined in the destructor
};

}  // namespace sim
