// Shared pieces of the simulated host's objects: private data and handle numbering.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_api.hpp"

namespace sim {

// A handle or a state in messages: "0x" and upper-case hexadecimal digits.
inline std::string hex_text(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, v);
  return text;
}

// Private data under 128-bit identifiers, as every host object carries it.
class PrivateData {
 public:
  uint64_t get(const host::guid& id) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& [k, v] : entries_)
      if (k == id) return v;
    return 0;
  }
  void set(const host::guid& id, uint64_t value) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [k, v] : entries_)
      if (k == id) {
        v = value;
        return;
      }
    entries_.emplace_back(id, value);
  }

 private:
  mutable std::mutex lock_;                               // guards entries_
  std::vector<std::pair<host::guid, uint64_t>> entries_;  // guarded by lock_
};

#define SIM_PRIVATE_DATA_METHODS                                                                   \
  void get_private_data(const host::guid& id, uint64_t* data) const override { *data = private_.get(id); } \
  void set_private_data(const host::guid& id, uint64_t data) override { private_.set(id, data); }

}  // namespace sim
