#include "settings/settings_model.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/base_host.hpp"
#include "settings/settings_parse.hpp"
#include "settings/settings_tables.hpp"

namespace settings {

namespace {

constexpr size_t post_shader_capacity = 16;  // offered to the host for "PostShader"
constexpr size_t value_capacity = 31;        // offered to the host for "ToggleKey" and the floats

// Reads a key's text. `buffer` holds capacity + 1 bytes; the host is offered `capacity`. Whatever
// length the host reports, at most `capacity` bytes are looked at, up to the first NUL, and the
// text is terminated. False when the key is missing.
bool read_text(const char* section, const char* key, char* buffer, size_t capacity, size_t* length) {
  std::memset(buffer, 0, capacity + 1);
  size_t size = capacity;
  if (!base::get_config_value(nullptr, section, key, buffer, &size)) return false;
  if (size > capacity) size = capacity;
  const void* nul = std::memchr(buffer, '\0', size);
  *length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : size;
  buffer[*length] = '\0';
  return true;
}

// A switch: 0 is false, any other integer true; missing or unreadable keeps the field.
void read_switch(const char* section, const char* key, base::Relaxed<bool>& field) {
  int32_t v = 0;
  if (base::get_config_int(nullptr, section, key, &v)) field = v != 0;
}

void read_post_shader(Settings& s) {
  char text[post_shader_capacity + 1];
  size_t length = 0;
  // Always the new section, whichever section the other keys come from.
  if (!read_text(config_section, "PostShader", text, post_shader_capacity, &length)) return;
  uint32_t hash = 0;
  if (!parse_hex_u32(text, length, &hash)) return;
  if (hash == 0 || hash == 0x9E42941Bu) return;  // both refused: the default stays
  s.PostShader = hash;
}

void read_toggle_key(Settings& s, const char* section) {
  char text[value_capacity + 1];
  size_t length = 0;
  if (!read_text(section, "ToggleKey", text, value_capacity, &length)) return;
  int32_t index = 0;
  if (parse_key_code(text, length, &index)) s.ToggleKey = index;
}

void read_floats(Settings& s, const char* section) {
  for (const FloatSettingRow& row : FloatSettings) {
    char text[value_capacity + 1];
    size_t length = 0;
    if (!read_text(section, row.key, text, value_capacity, &length)) continue;
    float v = 0.0f;
    if (!parse_finite_float(text, length, &v)) continue;
    v = std::clamp(v, row.min, row.max);
    if (v == 0.0f) v = 0.0f;  // no "-0" saved back
    s.*row.field = v;
  }
}

void emit_int(const StoredSettingFn& emit, void* context, const char* key, int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof(text) - 1, value);
  *result.ptr = '\0';
  emit(context, key, text);
}

void emit_float(const StoredSettingFn& emit, void* context, const char* key, float v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text) - 1, v);  // shortest text that reads back
  *result.ptr = '\0';
  emit(context, key, text);
}

void save_one(void*, const char* key, const char* value) { base::set_config_value(config_section, key, value); }

}  // namespace

void set_config_int(const char* section, const char* key, int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof(text) - 1, value);
  *result.ptr = '\0';
  base::set_config_value(section, key, text);
}

void LoadSettings() {
  Settings& s = settings();
  int32_t probe = 0;
  const char* section =
      base::get_config_int(nullptr, config_section, "Enabled", &probe) ? config_section : old_config_section;

  read_switch(section, "Enabled", s.Enabled);
  read_switch(section, "FollowWeather", s.FollowWeather);
  read_switch(section, "DimBehind", s.DimBehind);
  read_switch(section, "FireShadows", s.FireShadows);

  int32_t v = 0;
  if (base::get_config_int(nullptr, section, "Steps", &v)) s.Steps = std::clamp(v, 8, 128);
  if (base::get_config_int(nullptr, section, "LightResolution", &v))
    s.LightResolution = v == light_resolution_quarter || v == light_resolution_auto ? v : light_resolution_half;

  read_post_shader(s);
  read_toggle_key(s, section);
  read_floats(s, section);
  s.QualityPreset = recognise_quality_preset();
}

void for_each_stored_setting(StoredSettingFn emit, void* context) {
  const Settings& s = settings();
  emit_int(emit, context, "Enabled", s.Enabled ? 1 : 0);
  emit_int(emit, context, "FollowWeather", s.FollowWeather ? 1 : 0);
  emit_int(emit, context, "DimBehind", s.DimBehind ? 1 : 0);
  emit_int(emit, context, "FireShadows", s.FireShadows ? 1 : 0);
  emit_int(emit, context, "Steps", s.Steps);
  emit_int(emit, context, "LightResolution", s.LightResolution);
  const int32_t key = s.ToggleKey;
  const bool known = key >= 0 && static_cast<size_t>(key) < ToggleKeys.size();
  emit_int(emit, context, "ToggleKey", known ? static_cast<int32_t>(ToggleKeys[static_cast<size_t>(key)].code) : 0);
  for (const FloatSettingRow& row : FloatSettings) emit_float(emit, context, row.key, s.*row.field);
}

void save_settings() { for_each_stored_setting(save_one, nullptr); }

}  // namespace settings
