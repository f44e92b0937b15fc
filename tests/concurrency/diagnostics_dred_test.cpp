// The device-removal report under several threads: the watch's pool thread, the present thread
// and a thread about to destroy the device find the same removal at once, and exactly one of them
// writes the report.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "support/addon_fixture.hpp"

namespace {

using DredThreads = test::AddonTest;

TEST_F(DredThreads, OneReportWhoeverFindsTheRemoval) {
  host->set_config("Sunweft", "DRED", "1");
  ASSERT_TRUE(host->load_d3d12_module());
  ASSERT_TRUE(attach());
  constexpr int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    addon().dred.report_written = false;  // a fresh chance each round (the process keeps one otherwise)
    sim::Device* device = host->create_device();
    sim::CommandQueue* queue = host->create_queue(device);
    sim::Swapchain* swapchain = host->create_swapchain(device, 64, 64);
    ASSERT_EQ(addon().dred.watched_device, device);
    host->clear_log();

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // the present thread
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) host->present(queue, swapchain);
    });
    threads.emplace_back([&] {  // the destroying thread's check, before the device goes
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) diagnostics::WriteDredReport(device);
    });
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      d3d12_native::dred_output data;
      data.page_fault_address = 0x1000;
      device->remove(static_cast<int32_t>(0x887A0006u), data);  // fires the watch's event
    });
    go = true;
    for (auto& t : threads) t.join();
    host->destroy_device(device);  // checks once more and waits for the watch's callback

    size_t reports = 0;
    for (const auto& l : host->log())
      reports += l.text == "Sunweft: device removed, DRED report written to GLMV_dred.txt";
    EXPECT_EQ(reports, 1u) << "round " << round;
    EXPECT_EQ(addon().dred.watched_device, nullptr);
  }
}

}  // namespace
