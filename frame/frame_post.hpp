// The post-processing draw: recognised by its pixel shader (the remembered hash, the known hash,
// or inputs that look like the HDR image and the 1x1 exposure), the image it reads, the
// bookkeeping around it, and the candidates logged when it has not been seen for a while. The
// draw handler then triggers the injection or reads the view at the draw.
//
// Contract:
// - A quiet draw (not the post-processing draw, no view read pending, its pixel shader's verdict
//   stored) is remembered by the thread with its list's record and draw stamp, the frame and the
//   two settings it reads; the same draw again is answered from that memory, with no lock, while
//   all of them read the same (frame_list_table.hpp, "Stamps").
// - Any other draw holds its list's lock from start to end; only the injection releases it
//   (after reading the states) before the light is recorded. It takes no lock another recording
//   thread takes on its common path: the verdicts and candidates are read without a lock, and
//   post.lock is taken only at a post-processing draw. It moves no stamp: it only clears a
//   pending view read and remembers final verdicts, which makes no later draw less quiet.
// - A draw never creates a list record.
// - last_post_shader, post_draw_frame and the counters are atomics (the details section reads
//   them without a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame/frame_command_list.hpp"
#include "frame/frame_verdicts.hpp"
#include "platform/host_api.hpp"

namespace frame {

inline constexpr uint32_t known_post_shader = 0x382CDBDBu;  // the game's post-processing pixel shader
inline constexpr size_t post_table_limit = 4096;            // verdicts and candidates kept at most
inline constexpr uint64_t post_unseen_frames = 300;         // frames without the draw before candidates
inline constexpr uint32_t post_streak_most = 1000;

struct PostState {
  // Read without a lock, written under their own writers lock:
  ShaderVerdicts post_shader_verdicts;  // pixel shader -> is the post-processing draw (at most 4096 kept)
  ShaderVerdicts candidate_hashes;      // pixel shaders already considered as candidates (a set)
  std::mutex lock;                      // the post lock (a leaf): guards the two below
  uint64_t post_image = 0;              // t0 of the last post draw in an enabled list; guarded by lock
  uint32_t post_image_streak = 0;       // post draws in a row reading post_image; guarded by lock
  // Written under lock with the two above, read without it (every pipeline bind looks at it):
  std::atomic<uint64_t> steady_post_image{0};  // post_image once its streak reached the RenoDX least; else 0
  // Atomic:
  std::atomic<uint32_t> last_post_shader{0};  // pixel shader of the last post-processing draw seen
  std::atomic<uint64_t> post_draw_frame{0};   // frame number at that draw
};

// draw and draw_indexed (events 52, 53): the light's parts of the two rows, under "light". Always
// let the draw through.
bool on_draw(host::command_list* list, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
             uint32_t first_instance);
bool on_draw_indexed(host::command_list* list, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance);

// Whether pixel shader `m` (not 0), drawn on `list`, reads a wide RGBA16 image at t0 and a 1x1
// texture at t1. No verdict without a t0; a verdict is kept while fewer than 4096 are.
bool IsPostProcessingDraw_list_locked(host::command_list* list, uint32_t m);

}  // namespace frame
