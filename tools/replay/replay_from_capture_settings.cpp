/*
 * Merges the recorded settings and the --set values into one list, with each value checked on its
 * way in. replay_settings sends both sources through the same step, which asks check_setting; that
 * looks the key up in the two tables and has refuse word the message. Values are refused where the
 * add-on would clamp them or read just their leading part, so the replay runs with what was asked
 * for. The first bad pair stops the merge and leaves the caller's list untouched.
 */
#include "tools/replay/replay_from_capture_settings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/base_parse.hpp"
#include "settings/settings_parse.hpp"
#include "settings/settings_tables.hpp"

namespace replay {
namespace {

// A new kind needs its own case in check_other: falling out of the switch there returns false with
// no message set.
enum class Kind { on_off, steps, light_resolution, toggle_key, post_shader };

struct OtherSetting {
  const char* key;  // the configuration's key
  Kind kind;        // what it takes
};

// The stored settings that are not floats (those are settings::FloatSettings, with their clamps).
constexpr OtherSetting other_settings[] = {
    {"Enabled", Kind::on_off},       {"FollowWeather", Kind::on_off},
    {"DimBehind", Kind::on_off},     {"FireShadows", Kind::on_off},
    {"Steps", Kind::steps},          {"LightResolution", Kind::light_resolution},
    {"ToggleKey", Kind::toggle_key}, {"PostShader", Kind::post_shader},
};

// Both ends are allowed: 8 and 128 pass, 7 and 129 are refused.
constexpr int32_t least_steps = 8, most_steps = 128;  // the clamp the add-on applies on load

std::string all_keys() {
  std::string keys;
  for (const OtherSetting& s : other_settings) keys += std::string(keys.empty() ? "" : ", ") + s.key;
  // The comma can always come first here, because other_settings is not empty.
  for (const settings::FloatSettingRow& row : settings::FloatSettings) keys += std::string(", ") + row.key;
  return keys;
}

// Digits only, the whole text (the configuration's reader takes a number's leading part).
bool whole_number(std::string_view value, int32_t* out) {
  // Nine digits reach 999999999 at most, which fits an int32_t. Text such as "-1" or "12abc" fails
  // on its characters.
  return !value.empty() && value.size() <= 9 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         base::parse_int32(value.data(), value.size(), out);
}

// Always returns false, so a check can return it directly. Steps with 4 reads: Steps takes a whole
// number from 8 to 128, not "4".
bool refuse(std::string* error, std::string_view key, const std::string& takes, std::string_view value) {
  std::string text(key);
  text.append(" takes ");
  text.append(takes);
  text.append(", not \"");
  text.append(value);
  text.append("\"");
  *error = std::move(text);
  return false;
}

bool check_other(const OtherSetting& s, std::string_view value, std::string* error) {
  int32_t n = 0;
  switch (s.kind) {
    case Kind::on_off:
      if (value == "0" || value == "1") return true;
      return refuse(error, s.key, "0 (off) or 1 (on)", value);
    case Kind::steps:
      if (whole_number(value, &n) && n >= least_steps && n <= most_steps) return true;
      return refuse(error, s.key,
                    "a whole number from " + std::to_string(least_steps) + " to " + std::to_string(most_steps), value);
    case Kind::light_resolution:
      if (whole_number(value, &n) && (n == settings::light_resolution_auto || n == settings::light_resolution_half ||
                                      n == settings::light_resolution_quarter))
        return true;
      return refuse(error, s.key, "0 (by the picture's size), 2 (half) or 4 (a quarter)", value);
    case Kind::toggle_key: {
      int32_t index = 0;
      // The digits are tested first, so a sign or a blank never reaches parse_key_code. The index
      // it fills in is not used; only its verdict counts.
      if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          settings::parse_key_code(value.data(), value.size(), &index))
        return true;
      return refuse(error, s.key, "the code of a key the toggle offers (0 for none)", value);
    }
    case Kind::post_shader: {
      uint32_t hash = 0;
      // Eight hexadecimal digits are 32 bits, the most the hash can hold. A "0x" prefix is
      // refused, since x is not a digit.
      const bool hex_digits =
          !value.empty() && value.size() <= 8 && std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
          });
      if (hex_digits && settings::parse_hex_u32(value.data(), value.size(), &hash)) return true;
      return refuse(error, s.key, "a shader hash of one to eight hexadecimal digits", value);
    }
  }
  return false;
}

}  // namespace

// Keys must match exactly, including case. An unknown key is answered with the list of all the
// known ones.
bool check_setting(std::string_view key, std::string_view value, std::string* error) {
  for (const OtherSetting& s : other_settings)
    if (key == s.key) return check_other(s, value, error);
  for (const settings::FloatSettingRow& row : settings::FloatSettings) {
    if (key != row.key) continue;
    float v = 0;
    if (!value.empty() && settings::parse_finite_float(value.data(), value.size(), &v) && v >= row.min && v <= row.max)
      return true;
    // Room to spare: %g prints a float in at most 12 characters, so the text stays under 50.
    char range[96];
    std::snprintf(range, sizeof(range), "a number from %g to %g", static_cast<double>(row.min),
                  static_cast<double>(row.max));
    return refuse(error, key, range, value);
  }
  std::string text = "\"";
  text.append(key);
  text.append("\" is not one of the settings (");
  text.append(all_keys());
  text.append(")");
  *error = std::move(text);
  return false;
}

// Later values win but keep the first one's place: recorded Steps=32 followed by --set Steps=64
// leaves one Steps entry, at its recorded position, with 64.
bool replay_settings(const SettingPairs& recorded, const std::vector<std::string>& sets, SettingPairs* out,
                     std::string* error) {
  SettingPairs pairs;
  // The source goes in front of the message, so the user can tell a bad line in the bundle from a
  // bad argument.
  const auto put = [&](const std::string& key, const std::string& value, const std::string& from) {
    std::string why;
    if (!check_setting(key, value, &why)) {
      *error = from + ": " + why;
      return false;
    }
    const auto at = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    if (at != pairs.end())
      at->second = value;
    else
      pairs.emplace_back(key, value);
    return true;
  };
  for (const auto& [key, value] : recorded)
    if (!put(key, value, "settings.txt")) return false;
  for (const std::string& set : sets) {
    // Splits at the first equals sign, so "A=b=c" has the value "b=c". An empty key is refused
    // here, an empty value by the checks.
    const size_t eq = set.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "--set wants Key=Value, not \"" + set + "\"";
      return false;
    }
    if (!put(set.substr(0, eq), set.substr(eq + 1), "--set " + set)) return false;
  }
  *out = std::move(pairs);
  return true;
}

}  // namespace replay
