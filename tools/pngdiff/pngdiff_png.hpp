// PNG files read into and written from pngdiff's pictures, through libpng's simplified API.
//
// Contract: read_png_file gives RGB for a picture without alpha and RGBA for one with it (grey and
// palette pictures come out as RGB or RGBA too; 16-bit ones are reduced to 8 bits by libpng).
// Both return false, with the reason, for a file they cannot read or write.
#pragma once

#include <string>

#include "tools/pngdiff/pngdiff_compare.hpp"

namespace pngdiff {

bool read_png_file(const std::string& path, Image* image, std::string* why);
bool write_png_file(const std::string& path, const Image& image, std::string* why);

}  // namespace pngdiff
