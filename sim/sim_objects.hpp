// Shared pieces of the simulated host's objects: private data and handle numbering.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/host_api.hpp"

namespace sim {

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
