#include "capture/capture_writer.hpp"

#include <utility>

#include "base/base_host.hpp"
#include "capture/capture_state.hpp"

namespace capture {
namespace {

void write_now(CaptureModule& c, const CaptureFile& file) {
  // A file that opens but cannot be written whole (a full disk) fails too: reporting it as
  // captured would send the developer to a cut file.
  const bool written = os::write_file(file.path, file.text.data(), file.text.size());
  base::FixedText<256> status;
  if (written)
    status.format("Captured: %u command lists, %zu KB -> GLMV_frame.txt", file.lists, file.text.size() / 1024);
  else
    status.set("Could not write GLMV_frame.txt");
  {
    std::lock_guard<std::mutex> guard(c.status_lock);
    if (c.status_generation == file.status_generation) c.status = status;
  }
  base::logf(3, "Sunweft: %s", status.c_str());
  if (!written) base::logf(2, "Sunweft: the frame capture could not be written to %s", file.path.c_str());
}

// The worker's loop: the oldest file first, until none is left.
void write_files(void* context) {
  auto& c = *static_cast<CaptureModule*>(context);
  CaptureWriter& w = c.writer;
  for (;;) {
    CaptureFile file;
    {
      std::lock_guard<std::mutex> guard(w.lock);
      if (w.files.empty()) {
        w.running = false;
        return;
      }
      file = std::move(w.files.front());
      w.files.pop_front();
    }
    if (file.bundle != nullptr) {
      write_bundle(c, *file.bundle);
    } else {
      write_now(c, file);
    }
  }
}

}  // namespace

void queue_capture_file(CaptureModule& c, CaptureFile&& file) {
  CaptureWriter& w = c.writer;
  std::unique_lock<std::mutex> guard(w.lock);
  w.files.push_back(std::move(file));
  if (w.running) return;  // the worker takes it after the file it is writing
  w.running = true;
  // The last worker has left its loop (it cleared `running`), so this join waits for no work
  // and never for this lock.
  os::join_worker(std::exchange(w.worker, nullptr));
  w.worker = os::start_worker(&write_files, &c);
  if (w.worker != nullptr) return;
  guard.unlock();  // write_files takes it for each file
  write_files(&c);
}

void finish_capture_writes(CaptureModule& c) {
  os::worker_thread* worker = nullptr;
  {
    std::lock_guard<std::mutex> guard(c.writer.lock);
    worker = std::exchange(c.writer.worker, nullptr);
  }
  // Joined without the lock: the worker takes it to find its next file.
  os::join_worker(worker);
}

}  // namespace capture
