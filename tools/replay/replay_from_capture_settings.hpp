// The settings a captured frame is replayed with (sunweft-replay --from-capture): the bundle's
// settings.txt, then each --set Key=Value in the order given, every one checked against the
// settings the add-on stores before any goes into the host's configuration. A value is data: it
// is checked for its key's kind and range and handed to the configuration as it stands, never
// read as a path or a command.
//
// Contract:
// - Pure: nothing is written here; the caller puts `out` into the configuration's section
//   "Sunweft" before the add-on loads (it reads its settings once, at attach).
// - Every failure is one sentence naming where the pair came from (settings.txt or --set), the
//   key, and what the key takes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace replay {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// Whether `value` is one `key` takes; false with `error` ("Steps takes a whole number from 8 to
// 128, not \"abc\"", "Foo is not one of the settings (...)") otherwise.
bool check_setting(std::string_view key, std::string_view value, std::string* error);

// The recorded pairs, then each of `sets` ("Key=Value"), a later pair of a key replacing an earlier
// one in place. False with `error` for a pair that does not check, or a --set without "=".
bool replay_settings(const SettingPairs& recorded, const std::vector<std::string>& sets, SettingPairs* out,
                     std::string* error);

}  // namespace replay
