#include "capture/capture_output.hpp"

#include <mutex>
#include <string>

#include "base/base_state.hpp"
#include "capture/capture_module.hpp"
#include "capture/capture_recorder.hpp"
#include "capture/capture_state.hpp"
#include "capture/capture_text.hpp"
#include "capture/capture_writer.hpp"
#include "platform/os.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {
namespace {

constexpr uint32_t warm_up_presents = 4;
constexpr uint32_t recorded_presents = 8;
constexpr double longest_delay_s = 1e7;  // keeps the deadline's arithmetic in range

void set_status(CaptureModule& c, const char* text) {
  std::lock_guard<std::mutex> guard(c.status_lock);
  c.status.set(text);
}

// Frees what a capture gathered: the records, the per-capture sets and their memory.
void drop_records_capture_locked(CaptureModule& c) {
  decltype(c.lists)().swap(c.lists);
  decltype(c.resource_numbers)().swap(c.resource_numbers);
  decltype(c.buffers_dumped)().swap(c.buffers_dumped);
  decltype(c.compute_shaders_seen)().swap(c.compute_shaders_seen);
  decltype(c.layout_scratch)().swap(c.layout_scratch);
  decltype(c.table_buffers_scratch)().swap(c.table_buffers_scratch);
  c.cascades_drawn = 0;
}

// Armed: at the first present at or after the deadline, a fresh capture begins its warm-up.
void start_when_due(CaptureModule& c) {
  if (os::tick_count_ms() < c.deadline_ms.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    drop_records_capture_locked(c);
    c.text.clear();
    c.lists_captured = 0;
    c.present_counter.store(0, std::memory_order_relaxed);
    const tracking::PipelineCounts n = tracking::pipeline_counts();
    append_line(&c.text, "Pipelines seen since load: %u compute, %u graphics, %u without shaders; %zu tracked now\n",
                n.compute, n.graphics, n.without_shaders, static_cast<size_t>(n.live));
    uint32_t expected = armed;
    if (!c.state.compare_exchange_strong(expected, warm_up, std::memory_order_acq_rel)) return;
  }
  set_status(c, "Recording...");
}

// After the warm-up: what the warm-up described was dropped with its text, so the first
// recorded frame describes again the constant buffers, compute shaders and cascades that the
// warm-up met first; otherwise the file would hold "(contents written above)" for contents it
// never had. The resource numbers stay: the lists' pushed-descriptor texts already carry them.
// The capture bundle then asks for the light's inputs of the first recorded frame.
void begin_recording(CaptureModule& c) {
  {
    std::lock_guard<std::mutex> guard(c.lock);
    uint32_t expected = warm_up;
    if (!c.state.compare_exchange_strong(expected, recording, std::memory_order_acq_rel)) return;  // armed again
    c.present_counter.store(0, std::memory_order_relaxed);
    c.buffers_dumped.clear();
    c.compute_shaders_seen.clear();
    c.cascades_drawn = 0;
  }
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(c.status_lock);
    generation = c.status_generation;
  }
  start_bundle(c, generation);
}

// Recording: a PRESENT line; after the eighth the capture ends and its file is handed over.
void record_present(CaptureModule& c) {
  CaptureFile file;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.state.load(std::memory_order_acquire) != recording) return;
    const uint32_t present = c.present_counter.fetch_add(1, std::memory_order_relaxed);
    append_line(&c.text, "\n================================ PRESENT %u\n", present);
    if (present + 1 < recorded_presents) return;
    uint32_t expected = recording;
    if (!c.state.compare_exchange_strong(expected, idle, std::memory_order_acq_rel)) return;  // armed again
    file.path = c.file_path;
    file.text = std::move(c.text);
    std::string().swap(c.text);
    file.lists = c.lists_captured;
    {
      std::lock_guard<std::mutex> status_guard(c.status_lock);
      file.status_generation = c.status_generation;
    }
    drop_records_capture_locked(c);
  }
  // Handed over with the capture lock released: the writer never takes it, and the recording
  // handlers of the next capture need not wait for the queue.
  queue_capture_file(c, std::move(file));
}

}  // namespace

void arm_capture(double seconds) {
  CaptureModule& c = capture_state();
  cancel_bundle(c);
  if (!(seconds >= 0)) seconds = 0;  // also NaN
  if (seconds > longest_delay_s) seconds = longest_delay_s;
  c.deadline_ms.store(os::tick_count_ms() + static_cast<uint64_t>(seconds * 1000.0), std::memory_order_relaxed);
  {
    // The text before the state: once the state says armed, the present thread may start the
    // capture and set "Recording...", which must not be overwritten by this text.
    std::lock_guard<std::mutex> guard(c.status_lock);
    ++c.status_generation;
    c.status.format("Armed: capturing in %.0f s - close the ReShade menu.", seconds);
  }
  c.state.exchange(armed, std::memory_order_acq_rel);
  // What a capture under way gathered is of no use now: freed at once rather than when the new
  // capture starts (unless the present thread has started that one meanwhile).
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.state.load(std::memory_order_acquire) != armed) return;
  drop_records_capture_locked(c);
  std::string().swap(c.text);
}

base::FixedText<256> capture_status() {
  CaptureModule& c = capture_state();
  std::lock_guard<std::mutex> guard(c.status_lock);
  return c.status;
}

void capture_present_step() {
  CaptureModule& c = capture_state();
  switch (c.state.load(std::memory_order_acquire)) {
    case armed:
      start_when_due(c);
      break;
    case warm_up:
      if (c.present_counter.fetch_add(1, std::memory_order_relaxed) + 1 >= warm_up_presents) begin_recording(c);
      break;
    case recording:
      record_present(c);
      break;
    default:
      break;
  }
  bundle_present_step(c);
}

void finish_capture_writes() { finish_capture_writes(capture_state()); }

base::FixedText<256> bundle_status() { return bundle_status_of(capture_state()); }

std::string bundle_size_text() { return bundle_size_text_of(capture_state()); }

void form_capture_file_path() {
  capture_state().file_path = os::folder_of(os::module_file_name(base::base_state().addon_module)) + "GLMV_frame.txt";
}

void on_execute_command_list(host::command_queue* queue, host::command_list* cmd) {
  CaptureModule& c = capture_state();
  if (!capturing(c)) return;
  std::lock_guard<std::mutex> guard(c.lock);
  const uint32_t state = c.state.load(std::memory_order_acquire);
  if (state < warm_up) return;
  CaptureList& list = list_record_capture_locked(c, cmd);
  close_run_capture_locked(list);
  if (state == recording) {
    append_line(&c.text, "\n######## EXECUTE #%u  list %p  queue type %u\n", c.lists_captured++,
                static_cast<void*>(cmd), static_cast<uint32_t>(queue->get_type()));
    c.text += list.text;
  }
  list.text.clear();  // the bindings stay for the list's next recording
}

}  // namespace capture
