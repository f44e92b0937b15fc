// sunweft-pngdiff: compares two PNG pictures, as the light's look is checked between two versions
// of the program (the replay's pictures before and after a change).
//
//   sunweft-pngdiff A.png B.png [--diff OUT.png]
//
// Prints the mean and the 99th percentile of the absolute differences in 8-bit steps, over all
// channels of all pixels (alpha included when either picture has one), and with --diff writes a
// picture of |A - B| scaled so that the largest difference shows at full brightness (the scale is
// printed). Exit status: 0 the same, 1 different, 2 could not compare.
#include <cstdio>
#include <string>

#include "tools/pngdiff/pngdiff_compare.hpp"
#include "tools/pngdiff/pngdiff_png.hpp"

int main(int argc, char** argv) {
  std::string paths[2], diff_path;
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--diff" && i + 1 < argc) {
      diff_path = argv[++i];
    } else if (!a.empty() && a[0] != '-' && given < 2) {
      paths[given++] = a;
    } else {
      given = -1;
      break;
    }
  }
  if (given != 2) {
    std::fprintf(stderr, "usage: sunweft-pngdiff A.png B.png [--diff OUT.png]\n");
    return 2;
  }
  pngdiff::Image images[2];
  std::string why;
  for (int i = 0; i < 2; ++i) {
    if (!pngdiff::read_png_file(paths[i], &images[i], &why)) {
      std::fprintf(stderr, "sunweft-pngdiff: %s\n", why.c_str());
      return 2;
    }
  }
  if (images[0].channels != images[1].channels) {
    images[0] = pngdiff::with_alpha(images[0]);
    images[1] = pngdiff::with_alpha(images[1]);
  }
  pngdiff::Difference d;
  if (!pngdiff::compare_pictures(images[0], images[1], &d, &why)) {
    std::fprintf(stderr, "sunweft-pngdiff: %s\n", why.c_str());
    return 2;
  }
  std::printf("%s and %s: %ux%u, %u channels\n", paths[0].c_str(), paths[1].c_str(), images[0].width, images[0].height,
              images[0].channels);
  std::printf("mean %.4f steps, 99th percentile %u steps, largest %u (8-bit steps over all channels of all pixels)\n",
              d.mean, d.p99, d.largest);
  std::printf("values that differ: %llu of %llu\n", static_cast<unsigned long long>(d.differing),
              static_cast<unsigned long long>(d.values));
  if (!diff_path.empty()) {
    const uint32_t scale = pngdiff::scale_for(d.largest);
    if (!pngdiff::write_png_file(diff_path, pngdiff::difference_picture(images[0], images[1], scale), &why)) {
      std::fprintf(stderr, "sunweft-pngdiff: %s\n", why.c_str());
      return 2;
    }
    std::printf("difference picture %s: |A - B| x %u, the largest difference at %u of 255\n", diff_path.c_str(), scale,
                d.largest * scale > 255 ? 255 : d.largest * scale);
  }
  return d.differing == 0 ? 0 : 1;
}
