#include "tools/replay/replay_pictures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sim/scene/sim_scene.hpp"

namespace replay {
namespace {

// One cascade as grey: each output pixel takes the nearest depth of its block (so that thin
// casters stay visible), spread over the layer's range of depths.
void cascade_tile(const float* depth, uint32_t width, uint32_t tile, sim::Picture* out, uint32_t x0, uint32_t y0) {
  float lo = 1.0f, hi = 0.0f;
  for (size_t i = 0; i < size_t{width} * width; ++i)
    if (depth[i] < 1.0f) lo = std::min(lo, depth[i]), hi = std::max(hi, depth[i]);
  const uint32_t block = std::max(width / tile, 1u);
  for (uint32_t ty = 0; ty < tile; ++ty)
    for (uint32_t tx = 0; tx < tile; ++tx) {
      float nearest = 1.0f;
      for (uint32_t y = ty * block; y < std::min((ty + 1) * block, width); ++y)
        for (uint32_t x = tx * block; x < std::min((tx + 1) * block, width); ++x)
          nearest = std::min(nearest, depth[size_t{y} * width + x]);
      uint8_t grey = 0;
      if (nearest < 1.0f) grey = static_cast<uint8_t>(255.0f - 195.0f * (nearest - lo) / std::max(hi - lo, 1e-6f));
      uint8_t* px = out->rgb.data() + (size_t{y0 + ty} * out->width + x0 + tx) * 3;
      px[0] = px[1] = px[2] = grey;
    }
}

}  // namespace

Pictures::Pictures(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool Pictures::save(const std::string& name, const sim::Picture& picture) {
  std::string error;
  const std::string path = folder_ + name;
  if (!sim::write_png(path, picture, &error)) {
    std::printf("picture | %s not written: %s\n", path.c_str(), error.c_str());
    failed_ = true;
    return false;
  }
  std::printf("picture | %s\n", path.c_str());
  return true;
}

bool Pictures::write_picture(const std::string& name, const sim::Picture& picture) {
  return make_folder() && save(name, picture);
}

bool Pictures::make_folder() {
  std::error_code ec;
  std::filesystem::create_directories(folder_.empty() ? "." : folder_, ec);
  if (ec) {
    std::printf("picture | the folder %s could not be made: %s\n", folder_.c_str(), ec.message().c_str());
    failed_ = true;
    return false;
  }
  return true;
}

bool Pictures::write_before(const std::string& name, const sim::Game& game) {
  sim::Scene* scene = game.scene();
  if (scene == nullptr || !make_folder()) return false;
  const sim::SceneFrame& frame = scene->render(game.scene_view());
  const sim::SceneSizes& sizes = scene->sizes();
  return save(name, sim::tone_map(frame.image.data(), sizes.image_width, sizes.image_height, frame.exposure));
}

bool Pictures::write(const sim::Game& game) {
  if (!make_folder()) return false;
  sim::Scene* scene = game.scene();
  if (scene == nullptr) {
    std::printf("picture | none: the game plays without the built-in scene\n");
    return true;
  }
  const sim::SceneFrame& frame = scene->render(game.scene_view());
  const sim::SceneSizes& sizes = scene->sizes();
  const sim::Picture before = sim::tone_map(frame.image.data(), sizes.image_width, sizes.image_height, frame.exposure);
  save("before.png", before);

  const uint32_t tile = 512;
  sim::Picture cascades;
  cascades.width = cascades.height = 2 * tile;
  cascades.rgb.assign(size_t{cascades.width} * cascades.height * 3, 0);
  const size_t layer = size_t{sizes.shadow_width} * sizes.shadow_width;
  for (uint32_t c = 0; c < sizes.cascades; ++c)
    cascade_tile(frame.cascades.data() + layer * c, sizes.shadow_width, tile, &cascades, (c % 2) * tile,
                 (c / 2) * tile);
  save("scene-cascades.png", cascades);

  if (!game.device->runs_commands()) {
    std::printf(
        "picture | after.png, side-by-side.png, light-alone.png, cascades.png not written: this device keeps the "
        "light's commands without running them\n");
    return !failed_;
  }
  sim::Picture after;
  if (!image_after(game, &after)) {
    std::printf("picture | after.png not written: the image could not be read back\n");
    return false;
  }
  save("after.png", after);
  save("side-by-side.png", sim::side_by_side(before, after));
  return !failed_;
}

bool Pictures::image_after(const sim::Game& game, sim::Picture* out) {
  sim::Scene* scene = game.scene();
  if (scene == nullptr || !game.device->runs_commands()) return false;
  const sim::SceneSizes& sizes = scene->sizes();
  const std::vector<uint8_t> bytes = game.device->read_texture(game.image, 0);
  if (bytes.size() != size_t{sizes.image_width} * sizes.image_height * 8) return false;
  std::vector<uint16_t> image(bytes.size() / 2);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  // The exposure of the view shown: the scene keeps its last render.
  const float exposure = scene->render(game.scene_view()).exposure;
  *out = sim::tone_map(image.data(), sizes.image_width, sizes.image_height, exposure);
  return true;
}

bool Pictures::image_after_for(const std::string& name, const sim::Game& game, sim::Picture* out) {
  if (image_after(game, out)) return true;
  std::printf("picture | %s not written: the image could not be read back\n", name.c_str());
  failed_ = true;
  return false;
}

bool Pictures::write_image(const std::string& name, const sim::Game& game) {
  sim::Picture picture;
  return image_after_for(name, game, &picture) && save(name, picture);
}

bool Pictures::write_image_enlarged(const std::string& name, const sim::Game& game, float left, float top) {
  sim::Picture picture;
  if (!image_after_for(name, game, &picture)) return false;
  const auto x0 = static_cast<uint32_t>(left * static_cast<float>(picture.width));
  const auto y0 = static_cast<uint32_t>(top * static_cast<float>(picture.height));
  return save(name, sim::enlarge(picture, x0, y0, picture.width / 4, picture.height / 4, 4));
}

}  // namespace replay
