// The capture from start to end: arming with a delay, four warm-up presents in which the lists'
// records learn what the game keeps bound, then eight recorded presents whose executed lists
// become EXECUTE blocks of one capture text, framed by PRESENT lines, written to
// "GLMV_frame.txt" beside the add-on.
//
// Contract:
// - The capture state is written with atomic exchanges by arming (overlay thread) and by the
//   present step (present thread); the list records and the capture text only under the capture
//   lock.
// - Arming may come at any time; during a capture it drops what was gathered (at the next start).
// - At the end of the recording the text is moved out under the capture lock and the records
//   and sets are freed; the file is written by the writer (capture_writer.hpp), so the present
//   waits only for that move.
#pragma once

#include "platform/host_api.hpp"

namespace capture {

// The capture's last part of the execute row: the list's text becomes an EXECUTE block
// (recording) or is dropped (warm-up).
void on_execute_command_list(host::command_queue* queue, host::command_list* list);

}  // namespace capture
