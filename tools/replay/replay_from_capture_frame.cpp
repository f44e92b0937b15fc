/*
 * Turns a bundle into a CapturedFrame and plays it in a simulated game. captured_frame_of copies
 * the textures, rows and buffers out of the bundle and fits the game's options to them, so the
 * bundle can be dropped afterwards. CapturedGame reads that frame by reference: its hooks swap the
 * game's constants for the captured ones, the first play_frame fills the lasting textures, and
 * each one renews the image and buffers. align_frame_number belongs before the plays it counts,
 * and image_after reads the result once they are done.
 */
#include "tools/replay/replay_from_capture_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/capture_bundle_format.hpp"
#include "sim/scene/sim_half.hpp"
#include "sim/scene/sim_scene.hpp"

namespace replay {
namespace {

// No option is set for these sizes, so captured_frame_of refuses a texture that differs from them.
constexpr uint32_t game_terrain_width = 1024, game_terrain_layers = 2;  // the simulated game's terrain shadows
constexpr uint32_t game_cube_width = 512, game_cube_layers = 60;        // and its cube maps

bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Layers are packed in stored order, not by array index: with stored layers 0 and 3, data[1] holds
// layer 3. The offsets are not checked here, so the bundle must be one that read_bundle accepted.
void take_texture(const capture::BundleFile& f, CapturedTexture* out) {
  const capture::TextureHeader& h = f.header;
  out->present = true;
  out->format = h.format;
  out->width = h.width;
  out->height = h.height;
  out->layers = h.layers;
  out->texel_bytes = h.texel_bytes;
  out->stored_layers = h.stored_layers;
  // Starting with size_t keeps the product from wrapping in 32 bits, as 16384 x 16384 x 16 would,
  // being exactly 2^32.
  const size_t layer_bytes = size_t{h.width} * h.height * h.texel_bytes;
  out->data.clear();
  for (size_t i = 0; i < h.stored_layers.size(); ++i) {
    const char* at = f.bytes.data() + f.texels + layer_bytes * i;
    out->data.emplace_back(reinterpret_cast<const uint8_t*>(at), reinterpret_cast<const uint8_t*>(at) + layer_bytes);
  }
}

// The result has exactly count floats whatever the file holds: a missing file gives zeros, a short
// one is filled up with zeros, and a long one is cut. Callers can slice it by fixed offsets.
std::vector<float> floats_of(const capture::BundleFile* f, size_t count) {
  std::vector<float> v(count, 0.0f);
  if (f != nullptr) std::memcpy(v.data(), f->bytes.data(), std::min(f->bytes.size(), count * sizeof(float)));
  return v;
}

std::vector<uint8_t> bytes_of(const capture::BundleFile* f) {
  if (f == nullptr) return {};
  return std::vector<uint8_t>(f->bytes.begin(), f->bytes.end());
}

bool read_number(const std::string& text, uint64_t* out) {
  // Nineteen digits stay below 10^19, which fits 64 bits, so the sum below cannot overflow. Signs
  // and blanks are refused as well, and the output is untouched on failure.
  if (text.empty() || text.size() > 19) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

// frame.txt: the light's clock, the frame, the game's depth format and the G-buffer pass's viewport.
bool read_frame_text(const capture::BundleFile* f, CapturedFrame* out, std::string* error) {
  if (f == nullptr) return fail(error, "frame.txt: the bundle does not list it (the frame's clock and viewport)");
  const std::string_view text(f->bytes.data(), f->bytes.size());
  bool have_time = false;
  // Only time_ms is required. Another key that is absent or does not parse leaves the option's
  // default, and a repeated key takes its last valid value.
  for (const auto& [key, value] : capture::key_value_lines(text)) {
    uint64_t n = 0;
    if (key == "time_ms") {
      if (!read_number(value, &n) || n >= 3600000u)
        return fail(error, "frame.txt: time_ms is not a number of milliseconds below an hour: \"" + value + "\"");
      out->time_ms = n;
      have_time = true;
    } else if (key == "frame" && read_number(value, &n)) {
      out->frame = n;
    } else if (key == "game_depth_format" && read_number(value, &n) && n < 256) {
      out->options.depth_format = static_cast<uint32_t>(n);
    } else if (key == "view_rect") {
      float r[4] = {};
      // The third and fourth numbers are the width and height; the first two are read but not
      // kept. A NaN fails the comparisons too.
      if (std::sscanf(value.c_str(), "%f %f %f %f", &r[0], &r[1], &r[2], &r[3]) == 4 && r[2] >= 1 && r[3] >= 1) {
        out->options.viewport_width = static_cast<uint32_t>(r[2]);
        out->options.viewport_height = static_cast<uint32_t>(r[3]);
      }
    }
  }
  if (!have_time) return fail(error, "frame.txt: it has no time_ms line (the light's clock in the frame)");
  return true;
}

}  // namespace

// Works on a local frame that is moved out at the very end, so a refusal leaves the caller's frame
// as it was.
bool captured_frame_of(const capture::Bundle& bundle, CapturedFrame* out, std::string* error) {
  CapturedFrame f;
  f.taken = bundle.manifest.taken;
  const struct {
    const char* name;
    CapturedTexture* texture;
  } textures[] = {{"depth.tex", &f.depth},     {"shadow-map.tex", &f.shadow_map}, {"image-before.tex", &f.image},
                  {"terrain.tex", &f.terrain}, {"atlas.tex", &f.atlas},           {"cubes.tex", &f.cubes}};
  for (const auto& t : textures)
    if (const capture::BundleFile* file = bundle.find(t.name)) take_texture(*file, t.texture);
  if (!f.depth.present || !f.shadow_map.present || !f.image.present)
    return fail(error, "the bundle lacks the depth copy, the shadow map or the image before the light");

  sim::GameOptions& o = f.options;
  o.scene = false;
  o.threads = 1;
  o.lighting_shader = sim::GameOptions{}.lighting_shader;
  o.render_width = f.depth.width;
  o.render_height = f.depth.height;
  o.image_width = f.image.width;
  o.image_height = f.image.height;
  // Must come before the two adjustments below, since it fills in the depth format and the
  // viewport they correct.
  if (!read_frame_text(bundle.find("frame.txt"), &f, error)) return false;
  // A recorded format is kept while its texel size agrees with the copy. If it has 4 bytes and the
  // copy 2, the copy wins and 55 is taken.
  if (capture::bundle_texel_bytes(o.depth_format) != f.depth.texel_bytes)
    o.depth_format = f.depth.texel_bytes == 2 ? 55u : 40u;  // D16 or D32, as the copy's texels
  // A viewport covering the whole target is stored as 0 by 0: 1920x1080 in a 1920x1080 target is
  // cleared, 1280x720 is kept. One that falls short in just one direction is kept too.
  if (o.viewport_width >= o.render_width && o.viewport_height >= o.render_height)
    o.viewport_width = o.viewport_height = 0;

  const CapturedTexture& s = f.shadow_map;
  if (s.width != s.height || s.texel_bytes != 4)
    return fail(error, "shadow-map.tex: the simulated game keeps square cascades of 32-bit texels, not " +
                           std::to_string(s.width) + "x" + std::to_string(s.height) + " of " +
                           std::to_string(s.texel_bytes) + " bytes");
  o.shadow_width = s.width;
  o.cascade_layers = s.layers;
  if (f.terrain.present && (f.terrain.width != game_terrain_width || f.terrain.height != game_terrain_width ||
                            f.terrain.layers != game_terrain_layers || f.terrain.texel_bytes != 2))
    return fail(error, "terrain.tex: the simulated game's terrain shadows are 1024x1024 with 2 layers of 16 bits");
  if (f.cubes.present && (f.cubes.width != game_cube_width || f.cubes.height != game_cube_width ||
                          f.cubes.layers != game_cube_layers || f.cubes.texel_bytes != 2))
    return fail(error, "cubes.tex: the simulated game's cube maps are 512x512 with 60 layers of 16 bits");
  if (f.atlas.present) {
    if (f.atlas.width != f.atlas.height || f.atlas.texel_bytes != 2)
      return fail(error, "atlas.tex: the simulated game keeps a square atlas of 16-bit texels");
    o.atlas_width = f.atlas.width;
    o.atlas_layers = f.atlas.layers;
    o.atlas_format = f.atlas.format;
  }

  f.b0 = floats_of(bundle.find("game-b0.bin"), 64 * 4);
  f.b1 = floats_of(bundle.find("game-b1.bin"), 49 * 4);
  const std::vector<float> rows = floats_of(bundle.find("game-cascades.bin"), 4 * 16);
  // Sixteen floats a cascade, so cascade 1 takes floats 16 to 31.
  for (int c = 0; c < 4; ++c) f.cascades[c].assign(rows.begin() + c * 16, rows.begin() + (c + 1) * 16);
  f.b12 = bytes_of(bundle.find("game-b12.bin"));
  f.b13 = bytes_of(bundle.find("game-b13.bin"));
  // Sizes the game's buffer to the captured bytes, which play_frame writes into it whole.
  if (!f.b13.empty()) o.lights_buffer_size = static_cast<uint32_t>(f.b13.size());

  if (const capture::BundleFile* text = bundle.find("settings.txt"))
    f.settings = capture::key_value_lines(std::string_view(text->bytes.data(), text->bytes.size()));
  o.post_shader = sim::GameOptions{}.post_shader;
  for (const auto& [key, value] : f.settings) {
    uint32_t hash = 0;
    // A hash that is zero or unreadable leaves the game's default shader in place.
    if (key == "PostShader" && std::sscanf(value.c_str(), "%x", &hash) == 1 && hash != 0) o.post_shader = hash;
  }
  *out = std::move(f);
  return true;
}

float captured_exposure(const CapturedTexture& image) {
  if (image.data.empty() || image.texel_bytes != 8) return 1.0f;
  const std::vector<uint8_t>& bytes = image.data[0];
  const size_t texels = bytes.size() / 8;
  double sum = 0;
  for (size_t i = 0; i < texels; ++i) {
    uint16_t rgb[3];
    std::memcpy(rgb, bytes.data() + i * 8, sizeof(rgb));
    const float r = sim::float_from_half(rgb[0]), g = sim::float_from_half(rgb[1]), b = sim::float_from_half(rgb[2]);
    const float luminance = 0.3f * r + 0.59f * g + 0.11f * b;
    // The small offset keeps the logarithm finite for black; negative, infinite and NaN luminances
    // count as black.
    sum += std::log(1e-3f + (std::isfinite(luminance) ? std::max(luminance, 0.0f) : 0.0f));
  }
  const double mean = std::exp(sum / static_cast<double>(std::max<size_t>(texels, 1)));
  const float key = sim::sky_of(sim::scene_view(sim::camera_on_path(0))).exposure_key;
  // An all-black image has a mean of 0.001, so a key of 0.2 would ask for 200; the clamp holds it
  // at 20.
  return static_cast<float>(std::clamp(key / mean, 0.05, 20.0));
}

// The hooks capture this, so the object must stay where it was built for as long as its game
// plays.
CapturedGame::CapturedGame(sim::Host& host, const CapturedFrame& frame)
    : frame_(frame), game_(std::make_unique<sim::Game>(host, frame.options)) {
  // The rows the player's game pushed, in place of those the simulated game makes up.
  game_->edit_view_constants = [this](std::vector<float>* b0, std::vector<float>* b1) {
    *b0 = frame_.b0;
    *b1 = frame_.b1;
  };
  game_->edit_cascade_constants = [this](uint32_t cascade, std::vector<float>* rows) {
    // The bundle has rows for four cascades; a further one keeps the rows the game made.
    if (cascade < 4) *rows = frame_.cascades[cascade];
  };
}

void CapturedGame::place_once() {
  sim::Game& g = *game_;
  const auto place = [&](host::resource texture, const CapturedTexture& t) {
    // stored_layers[i] names the layer to write and data[i] its texels. Layers the bundle did not
    // store are not written.
    for (size_t i = 0; i < t.stored_layers.size(); ++i)
      g.device->write_texture(texture, t.stored_layers[i], t.data[i].data(), t.data[i].size());
  };
  place(g.depth, frame_.depth);
  place(g.shadow_map, frame_.shadow_map);
  if (frame_.terrain.present) place(g.terrain_shadows, frame_.terrain);
  if (frame_.atlas.present) place(g.atlas, frame_.atlas);
  if (frame_.cubes.present) place(g.cubes, frame_.cubes);
  // The same value the pictures are tone-mapped with, so the game's exposure texture agrees with
  // them.
  const float exposure = captured_exposure(frame_.image);
  g.device->write_texture(g.exposure, 0, &exposure, sizeof(exposure));
  placed_ = true;
}

uint32_t CapturedGame::align_frame_number(uint64_t presents, int plays) {
  const uint64_t p = noise_period_frames;
  const uint64_t last = presents + static_cast<uint64_t>(plays > 0 ? plays - 1 : 0);
  // Adding the period before subtracting keeps the unsigned difference from going below zero. For
  // frame 5000, no presents and 300 plays, last is 299 and 5000 % 4096 is 904, so 605 presents are
  // added and the last play is number 605 + 299 = 904.
  const auto skip = static_cast<uint32_t>((frame_.frame % p + p - last % p) % p);
  for (uint32_t i = 0; i < skip; ++i) game_->present();
  return skip;
}

void CapturedGame::play_frame() {
  sim::Game& g = *game_;
  if (!placed_) place_once();
  // What the game makes anew every frame: the image (the light wrote into the last one) and the
  // constant buffers.
  g.device->write_texture(g.image, 0, frame_.image.data[0].data(), frame_.image.data[0].size());
  // An empty buffer means the bundle had none, and the game's own contents stay.
  if (!frame_.b12.empty()) g.device->write_buffer(g.globals_buffer, 0, frame_.b12.data(), frame_.b12.size());
  if (!frame_.b13.empty()) g.device->write_buffer(g.lights_buffer, 0, frame_.b13.data(), frame_.b13.size());
  g.play_frame();
}

std::vector<uint8_t> CapturedGame::image_after() const {
  if (!game_->device->runs_commands()) return {};
  std::vector<uint8_t> bytes = game_->device->read_texture(game_->image, 0);
  // Any other size is reported as a failed read, so a caller that gets bytes can count on width x
  // height texels of 8 bytes.
  if (bytes.size() != size_t{frame_.image.width} * frame_.image.height * 8) return {};
  return bytes;
}

}  // namespace replay
