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
void StatisticsTexts(base::FixedText<160>* matrix_changes, base::FixedText<256>* last_second);

// What the frame analysis holds at this moment, for tools that watch it (sunweft-replay): the
// per-second texts, the light status, the indoor estimate's lines, the shown depth, and the
// captured camera with the ages of its parts.
struct FrameFacts {
  uint64_t texts_written = 0;                // seconds whose texts were written
  base::FixedText<256> last_second;          // "Last second: ..."
  base::FixedText<160> matrix_changes;       // "Matrix changes: ..."
  base::FixedText<200> light_status;         // the injection's last outcome
  base::FixedText<320> indoor_shares;        // "Sunlit air in view: ..."; empty while nothing was measured
  const char* indoors = "";                  // what follows "Indoors: "
  float outdoor_factor = 1;                  // the indoor estimate: 1 outdoors, 0 indoors
  float depth_rect[4] = {0, 0, 0, 0};        // shown depth rect: x, y, width, height
  uint32_t depth_size[2] = {0, 0};           // shown depth size
  float camera[4] = {0, 0, 0, 0};            // b1 row 36 of the accepted view
  uint64_t frame_number = 0;                 // presents counted
  uint64_t view_frame = 0;                   // frame number of the accepted view; 0 never
  uint64_t cascade_frame[4] = {0, 0, 0, 0};  // frame number of each cascade's handover; 0 never
};
// Takes the texts lock, the injection lock, the renderer lock and the frame-data lock, one after
// the other.
void ReadFrameFacts(FrameFacts* out);

}  // namespace frame
