// Camera, sun and cascades: the captures at draws, the handover at execute into FrameData, and the
// view part of the light's constants.
#pragma once

#include "frame/frame_command_list.hpp"
#include "platform/host_api.hpp"

namespace frame {

struct ViewState {};

// The captures of a draw (cascade, then main view), run by the draw handler under the
// command-list lock for every draw of a list that has a record.
void CaptureAtDraw_locked(host::command_list* list, CommandListState& state);

}  // namespace frame
