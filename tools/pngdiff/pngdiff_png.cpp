#include "tools/pngdiff/pngdiff_png.hpp"

#include <png.h>

#include <cstring>

namespace pngdiff {

bool read_png_file(const std::string& path, Image* image, std::string* why) {
  *image = {};
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    *why = path + ": " + png.message;
    return false;
  }
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  image->width = png.width;
  image->height = png.height;
  image->channels = alpha ? 4 : 3;
  image->pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    *why = path + ": " + png.message;
    png_image_free(&png);
    *image = {};
    return false;
  }
  return true;
}

bool write_png_file(const std::string& path, const Image& image, std::string* why) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                              static_cast<png_int_32>(image.width * image.channels), nullptr) == 0) {
    *why = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace pngdiff
