// (filled in by the lighting work)
#pragma once

namespace frame {

struct LightingState {};

}  // namespace frame
