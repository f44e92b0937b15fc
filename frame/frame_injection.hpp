// (filled in by the injection work)
#pragma once

namespace frame {

struct InjectionState {};

}  // namespace frame
