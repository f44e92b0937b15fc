// Pictures of test frames, for a person to look at: HDR texels tone mapped into an 8-bit PNG.
//
// Contract: write_png stores `pixels` (width x height, row by row) as an uncompressed RGB PNG,
// each colour mapped by x / (1 + x) and a 2.2 gamma; false when the file cannot be written.
// pictures_folder() is the folder named by SUNWEFT_GPU_PICTURES, or empty when pictures are not
// wanted: tests write pictures only when asked, and never into the source tree on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_light_fixture.hpp"

namespace gpu {

bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<Texel>& pixels);
std::string pictures_folder();

}  // namespace gpu
