#include "frame/frame_indoor.hpp"

#include <algorithm>

#include "frame/frame_companion.hpp"
#include "frame/frame_module.hpp"
#include "renderer/renderer_readback.hpp"

namespace frame {
namespace {

constexpr float share_rate = 0.05f;      // the eased shares and the companion's factor move 5 % a step
constexpr float fire_glow_rate = 0.10f;  // the fire glow's factor moves 10 % a step

void ease(base::Relaxed<float>& value, float target, float rate) { value = value + rate * (target - value); }

// The guess from the eased shares: open around the camera, or sunlit air in view. The fire glow
// asks for less sunlit air before it counts the place as open.
float guessed_outdoor(const IndoorState& in, float sunlit_start, float sunlit_span) {
  return std::max(smooth_step01((in.eased_open_share - 0.1f) / 0.2f),
                  smooth_step01((in.eased_sunlit_share - sunlit_start) / sunlit_span));
}

// The shares, the companion's verdict and the outdoor factor; the caller holds the indoor lock.
float outdoor_factor_indoor_locked(IndoorState& in, float sun_height, float sunlit, float open, int32_t verdict) {
  in.sun_height = sun_height;
  const bool sun_up = sun_height >= sun_up_height;
  if (sun_up) {
    if (sunlit >= 0.0f) ease(in.eased_sunlit_share, sunlit, share_rate);
    if (open >= 0.0f) ease(in.eased_open_share, open, share_rate);
  } else {  // the shadows' light is at the horizon or under it: the place counts as open
    ease(in.eased_sunlit_share, 1.0f, share_rate);
    ease(in.eased_open_share, 1.0f, share_rate);
  }

  float target = 1.0f;
  if (verdict == 0 && sun_up && in.eased_sunlit_share < 0.02f && in.eased_open_share < 0.03f) {
    in.taken_as_indoors = true;  // the game says outdoors, but no light reaches the air around
    verdict = 1;
    target = 0.0f;
  } else {
    in.taken_as_indoors = false;
    if (verdict < 0) {
      // The shares are eased already: the guess is taken as it stands.
      in.companion_verdict = verdict;
      const float guess = guessed_outdoor(in, 0.05f, 0.25f);
      in.eased_outdoor = guess;
      in.outdoor_factor = guess;
      return guess;
    }
    target = verdict == 1 ? 0.0f : 1.0f;
  }
  in.companion_verdict = verdict;
  ease(in.eased_outdoor, target, share_rate);
  in.outdoor_factor = in.eased_outdoor;
  return in.outdoor_factor;
}

// The fire glow's factor, after the outdoor factor; the caller holds the indoor lock.
float fire_glow_step_indoor_locked(IndoorState& in, bool moonlight) {
  const int32_t verdict = in.companion_verdict;
  float target = 1.0f;
  if (verdict >= 0)
    target = verdict == 1 ? 0.0f : 1.0f;
  else if (!moonlight)  // by moonlight indoors cannot be told: the glow takes its outdoor strength
    target = guessed_outdoor(in, 0.01f, 0.03f);
  ease(in.fire_glow_outdoor_factor, target, fire_glow_rate);
  return in.fire_glow_outdoor_factor;
}

}  // namespace

float smooth_step01(float t) {
  if (!(t > 0.0f)) return 0.0f;  // a NaN counts as 0
  if (t > 1.0f) return 1.0f;
  return t * t * (3.0f - 2.0f * t);
}

OutdoorFactors OutdoorFactor(float sun_height, bool moonlight) {
  // Both asked before the lock: the renderer takes its own lock, and the companion's code is not
  // ours to run under one of ours.
  const renderer::LightReadings readings = renderer::read_light_readings();
  const int32_t verdict = ask_companion_verdict();

  IndoorState& in = frame_state().indoor;
  std::lock_guard<std::mutex> guard(in.lock);
  in.moonlight = moonlight;
  OutdoorFactors out;
  out.outdoor = outdoor_factor_indoor_locked(in, sun_height, readings.sunlit_share, readings.open_share, verdict);
  out.fire_glow = fire_glow_step_indoor_locked(in, moonlight);
  return out;
}

// ---- The Details section's texts ----------------------------------------------------------

IndoorShareLines indoor_shares_text(float sunlit_share, float open_share) {
  const IndoorState& in = frame_state().indoor;
  IndoorShareLines out;
  if (sunlit_share >= 0.0f) {
    const float open = open_share < 0.0f ? 0.0f : open_share;
    out.shares.format(
        "Sunlit air in view: %.1f%% (eased %.1f%%), around the camera %.0f%% (eased %.0f%%); shadows in the game's "
        "haze at %.0f%%, fire glow %.0f%% outdoors",
        sunlit_share * 100.0, in.eased_sunlit_share * 100.0, open * 100.0, in.eased_open_share * 100.0,
        in.outdoor_factor * 100.0, in.fire_glow_outdoor_factor * 100.0);
  }
  if (in.sun_height < sun_up_height)
    out.horizon = "  (the shadows' light is at the horizon or under it: the place is taken as open)";
  if (in.moonlight && in.companion_verdict < 0)
    out.moonlight = "  (moonlight: indoors cannot be told by it, the fire glow takes its outdoor strength)";
  return out;
}

const char* indoors_text(bool asked, int state) {
  const IndoorState& in = frame_state().indoor;
  if (in.taken_as_indoors) return "the game says outdoors, but no light reaches the air around: taken as indoors";
  const int32_t verdict = in.companion_verdict;
  if (verdict == 1) return "told by the game: indoors (companion)";
  if (verdict >= 0) return "told by the game: outdoors (companion)";
  if (in.get_interior.load(std::memory_order_relaxed) == nullptr)
    return "guessed from the shadows (the companion, Sunweft.asi, is not installed)";
  if (asked && state == -1) return "guessed: the companion found no Witcher Native Bridge";
  if (asked && state == -2) return "guessed: the companion needs a newer Witcher Native Bridge";
  return "guessed: the companion's script has not told yet (its mod folder missing, or not in the world yet)";
}

}  // namespace frame
