#include "frame/frame_view.hpp"

namespace frame {

void CaptureAtDraw_locked(host::command_list*, CommandListState&) {}

}  // namespace frame
