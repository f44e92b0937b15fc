// The capture file's writer: the present step hands a finished capture text over (a move, not a
// copy) and a thread of the add-on's own writes "GLMV_frame.txt", sets the capture status and
// logs it, so the game's present never waits for the disk. A capture bundle's files go the same
// way (capture_bundle.hpp).
//
// Contract:
// - Files are written in the order they were handed over, one at a time, by at most one worker
//   at once; a worker ends when nothing is left to write, and is joined before the next one
//   starts (by then it has left its loop) and by finish_capture_writes (detach, tests).
// - When no thread can be started, the file is written on the calling thread.
// - The status is set only when no arming came after the capture ended (its generation), so a
//   late write never hides a newer arming text; the log line is written either way.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_bundle.hpp"
#include "platform/os.hpp"

namespace capture {

struct CaptureModule;

// One job of the writer: the capture text's file, or a capture bundle.
struct CaptureFile {
  std::string path;                   // where it goes
  std::string text;                   // the whole capture text
  uint32_t lists = 0;                 // EXECUTE blocks in it
  uint64_t status_generation = 0;     // the status generation when the capture ended
  std::unique_ptr<BundleJob> bundle;  // set: this job is the bundle's (path and text unused)
};

struct CaptureWriter {
  CaptureWriter() = default;
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;
  ~CaptureWriter() { os::join_worker(worker); }  // nothing else touches it by then

  std::mutex lock;                      // guards the fields below
  std::deque<CaptureFile> files;        // waiting to be written, oldest first
  bool running = false;                 // a worker (or the caller, without one) is writing them
  os::worker_thread* worker = nullptr;  // the last worker started; joined before the next one
};

// Hands a finished capture over to be written.
void queue_capture_file(CaptureModule& c, CaptureFile&& file);
// Waits until every file handed over so far is written.
void finish_capture_writes(CaptureModule& c);

}  // namespace capture
