// The game's recording threads: one thread per command list, made once and kept for the game's
// life, as a game keeps its render workers. Each frame hands every thread its part and waits
// until all are done.
//
// Contract:
// - run(work) calls work(i) on thread i for every i < count() and returns when every call has
//   returned; it is called from one thread at a time (the game's main thread).
// - The threads are the same from frame to frame, so what a handler keeps per thread (its caches)
//   stays warm, as in a game.
// - Each thread is woken through its own lock and condition (a game sets each worker's event), so
//   no thread waits for another to start: with one lock for all, the woken threads took it one
//   after another, and the last began its part several wake-ups after the first.
// - With a spin budget, a thread that has finished its part watches for the next for that long
//   before it sleeps, and the main thread watches for the last part to finish before it sleeps,
//   as a game's job system keeps its workers spinning through the frame. A sleeping processor
//   can take a long while to wake (0.1 to 0.6 ms on the virtual machines measured; see
//   docs/performance.md), and that wait would otherwise land in the frame's wall time. Without a
//   budget (the default) nobody spins: tests that play many small frames at once burn no
//   processor time waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class RecordingThreads {
 public:
  explicit RecordingThreads(size_t count, std::chrono::microseconds spin_budget = std::chrono::microseconds{0});
  ~RecordingThreads();
  RecordingThreads(const RecordingThreads&) = delete;
  RecordingThreads& operator=(const RecordingThreads&) = delete;

  size_t count() const { return threads_.size(); }
  void run(const std::function<void(size_t)>& work);

 private:
  // One thread's hand-over, on lines of its own.
  struct alignas(64) Slot {
    std::mutex lock;                                    // guards the fields below
    std::condition_variable wake;                       // `frame` was raised
    uint64_t frame = 0;                                 // frames handed to this thread; guarded by lock
    const std::function<void(size_t)>* work = nullptr;  // that frame's work; guarded by lock
    bool stopping = false;                              // the thread is to end; guarded by lock
    std::atomic<uint64_t> posted{0};                    // `frame`, stored under lock, read while spinning
  };
  void serve(size_t index);
  void hand_over(size_t index, const std::function<void(size_t)>* work, bool stopping);
  void wait_until_done();

  const std::chrono::microseconds spin_budget_;  // how long a waiting thread spins before it sleeps
  std::unique_ptr<Slot[]> slots_;                // one per thread
  std::atomic<size_t> busy_{0};                  // threads still working on this frame
  std::mutex done_lock_;              // held by the main thread's wait and by the last thread around its wake
  std::condition_variable done_;      // the last busy thread finished
  std::vector<std::thread> threads_;  // made in the constructor, joined in the destructor
};

}  // namespace sim
