// Execute and present bookkeeping: the handover at execute, the frame count and the per-second
// texts at present, and forgetting destroyed resources.
//
// What a list learns while it is recorded becomes true for the frame only when it is submitted:
// the execute handler hands it over in submission order. The present handler counts frames,
// publishes the per-second counters as two texts, sweeps retired depth copies and gives the shader
// program its per-present step.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "base/base_text.hpp"
#include "platform/host_api.hpp"

namespace frame {

struct BookkeepingState {
  std::mutex executed_lock;  // the executed-states lock (a leaf): guards executed_states
  std::unordered_map<uint64_t, uint32_t>
      executed_states;    // watched resource -> state after its last executed barrier; guarded by executed_lock
  std::mutex texts_lock;  // guards the two texts (a leaf lock: nothing else is taken under it)
  base::FixedText<160> matrix_changes_text;  // "Matrix changes: ..."; empty until the first second passed
  base::FixedText<256> last_second_text;     // "Last second: ..."; empty until the first second passed
  uint64_t texts_written = 0;                // times the texts were written (seconds passed); guarded by texts_lock
  uint64_t frames_at_texts = 0;              // the frame number when the texts were last written; present thread only
  uint64_t last_statistics_time = 0;         // tick count (ms) when the texts were last written; present thread only
  bool statistics_started = false;           // the first present started the first second; present thread only
};

// ---- Handlers -----------------------------------------------------------------------------
// Contract:
// - execute_command_list holds the list's lock only while it takes the list's data (replaying its
//   barriers under the executed-states lock), the frame-data lock only while it writes
//   FrameData; never those two together. A list without a record (or one executed a second
//   time) hands nothing over.
// - present runs on the presenting thread; the per-second texts are rewritten once at least
//   1000 ms of the tick count passed since the last time.
// - destroy_resource clears every handle kept here that names the resource.

void on_execute_command_list(host::command_queue* queue, host::command_list* list);
void on_present(host::command_queue* queue, host::swapchain* swapchain, const host::rect* source,
                const host::rect* dest, uint32_t dirty_rect_count, const host::rect* dirty_rects);
void on_destroy_resource(host::device* device, host::resource resource);

// The two per-second texts as last written (for the details section and the bug report).
void statistics_texts(base::FixedText<160>* matrix_changes, base::FixedText<256>* last_second);

}  // namespace frame
