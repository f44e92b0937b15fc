// A simulated host with the add-on's code linked into the test: the host module is loaded, the
// add-on attached with a fresh add-on object, so every handler is registered with the host and
// the test can reach the add-on's records directly. The add-on's own module file stands in a
// fresh temporary folder (`addon_dir`), where tests put the files the add-on reads beside itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"

namespace test {

class AddonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches the statically linked add-on; false when the attach refused. Set configuration
  // before calling it.
  bool attach();

  sim::HostVariant variant = sim::HostVariant::full;
  std::unique_ptr<sim::Host> host;
  std::string addon_dir;  // ends with '/'
  bool attached = false;

 private:
  std::vector<os::test_module> modules_;
};

// The handle that stands for the add-on's own module in linked tests.
void* fake_addon_module();

// Writes a file (creating nothing but the file).
void write_text_file(const std::string& path, const std::string& text);

}  // namespace test
