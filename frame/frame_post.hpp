// (filled in by the post work)
#pragma once

namespace frame {

struct PostState {};

}  // namespace frame
