// A command queue whose device cannot be asked for: every part of the add-on that asks it throws,
// as a handler would that met a fault. For the error boundaries' tests.
#pragma once

#include <stdexcept>

#include "support/addon_fixture.hpp"  // the simulated host's objects

namespace test {

class FaultyQueue final : public sim::CommandQueueDefaults {
 public:
  host::device* get_device() override { throw std::runtime_error("the queue has no device"); }
  host::command_queue_type get_type() const override { return host::command_queue_type::graphics; }
  uint64_t get_timestamp_frequency() const override { return 0; }
};

}  // namespace test
