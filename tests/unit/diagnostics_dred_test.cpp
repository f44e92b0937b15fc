// The device-removal module through the simulated host: DRED switched on before the device when
// "DRED" asks for it, the removal watch, and the one report "GLMV_dred.txt" beside the add-on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_events.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "platform/os.hpp"
#include "support/addon_fixture.hpp"

namespace {

constexpr int32_t hung = static_cast<int32_t>(0x887A0006u);  // DXGI_ERROR_DEVICE_HUNG
constexpr const char* written_line = "Sunweft: device removed, DRED report written to GLMV_dred.txt";

class DredTest : public test::AddonTest {
 protected:
  // Attaches with "DRED" set to `value` (none: absent) and the simulated d3d12.dll loaded or not.
  void start(const char* value, bool load_d3d12 = true) {
    if (value != nullptr) host->set_config("Sunweft", "DRED", value);
    if (load_d3d12) {
      ASSERT_TRUE(host->load_d3d12_module());
    }
    ASSERT_TRUE(attach());
  }
  sim::Device* make_device(host::device_api api = host::device_api::d3d12) {
    sim::Device* d = host->create_device(api);
    queue = host->create_queue(d);
    swapchain = host->create_swapchain(d, 64, 64);
    return d;
  }
  void present() { host->present(queue, swapchain); }
  std::string report_path() const { return addon_dir + "GLMV_dred.txt"; }
  bool report_exists() const { return std::filesystem::exists(report_path()); }
  std::string report() const {
    std::vector<char> bytes;
    EXPECT_TRUE(os::read_file(report_path(), &bytes)) << report_path();
    return std::string(bytes.begin(), bytes.end());
  }
  size_t log_count(const std::string& text, int level) const {
    size_t n = 0;
    for (const auto& l : host->log()) n += l.text == text && l.level == level;
    return n;
  }
  // The watch's callback runs on a thread of its own: wait for the line it logs.
  bool wait_for_log(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      if (host->log_has(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Removal data: one list stopped at its third of five operations, and a page fault.
  static d3d12_native::dred_output removal_data() {
    d3d12_native::dred_output d;
    d3d12_native::dred_command_list l;
    l.list = 0x1000;
    l.queue = 0x2000;
    l.list_name = u"Post list";
    l.count = 5;
    l.done = 2;
    l.history = {15, 6, 6, 15, 3};
    d.lists = {l};
    d.page_fault_address = 0xABCD0000;
    d.existing = {{u"Image", 34}};
    return d;
  }

  sim::CommandQueue* queue = nullptr;
  sim::Swapchain* swapchain = nullptr;
};

TEST_F(DredTest, ItsFourHandlersRegisterLastInTheirOrder) {
  start(nullptr);
  // The one event only the device removal handles is the last the host hears of; in the other
  // three rows its part runs after every other module's.
  auto regs = host->registrations();
  ASSERT_FALSE(regs.empty());
  EXPECT_EQ(regs.back().first, host::event::create_device);
  const struct {
    host::event e;
    const char* part;
  } cases[] = {{host::event::create_device, "diagnostics::on_create_device"},
               {host::event::init_device, "diagnostics::on_init_device"},
               {host::event::present, "diagnostics::on_present"},
               {host::event::destroy_device, "diagnostics::on_destroy_device"}};
  for (const auto& c : cases) {
    const std::vector<std::string> parts = core::part_names(c.e);
    ASSERT_FALSE(parts.empty()) << static_cast<uint32_t>(c.e);
    EXPECT_EQ(parts.back(), c.part) << static_cast<uint32_t>(c.e);
    EXPECT_EQ(std::count(parts.begin(), parts.end(), std::string(c.part)), 1) << c.part;
  }
  for (const base::RowInfo& row : core::event_rows())  // all four timed under "other"
    for (const auto& c : cases)
      for (size_t i = 0; i < row.part_count; ++i)
        if (std::string(row.parts[i].name) == c.part) {
          EXPECT_EQ(row.parts[i].category, base::Category::other) << c.part;
        }
  EXPECT_EQ(addon().dred.report_path, addon_dir + "GLMV_dred.txt");
}

TEST_F(DredTest, WhenAskedDredIsForcedOnBeforeTheDeviceAndTheDeviceWatched) {
  start("1");
  sim::Device* device = make_device();
  EXPECT_EQ(host->dred.auto_breadcrumbs.load(), 2);  // D3D12_DRED_ENABLEMENT_FORCED_ON
  EXPECT_EQ(host->dred.page_faults.load(), 2);
  EXPECT_EQ(host->dred.handed_out.load(), 1);
  EXPECT_EQ(host->dred.releases.load(), 1);
  EXPECT_EQ(log_count("Sunweft: DRED switched on", 3), 1u);
  EXPECT_TRUE(addon().dred.requested.load());
  EXPECT_EQ(addon().dred.watched_device, device);
  EXPECT_EQ(device->live_fences(), 1u);

  host->destroy_device(device);
  EXPECT_EQ(addon().dred.watched_device, nullptr);
  EXPECT_EQ(addon().dred.removal_wait, nullptr);
  EXPECT_FALSE(report_exists());  // destroyed, never removed
}

TEST_F(DredTest, RemovalInTheMiddleOfAFrameIsReportedByTheWatch) {
  start("1");
  sim::Device* device = make_device();
  device->remove(hung, removal_data());
  // No present, no destruction: only the fence's event can have written it.
  ASSERT_TRUE(wait_for_log(written_line));
  EXPECT_EQ(host->log().back().level, 1);
  const std::string text = report();
  EXPECT_EQ(text.rfind("Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nList 0000000000001000 (Post list) on queue 0000000000002000 (): 2 of 5 commands done\n"
                      "        0 ResourceBarrier\n        1 Dispatch\n  >>    2 Dispatch\n        3 ResourceBarrier\n"
                      "        4 DrawInstanced\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPage fault address: 0x00000000ABCD0000\n  existing allocation there: Image (type 34)\n"),
            std::string::npos)
      << text;

  diagnostics::on_destroy_device(device);  // the host's handler call, with the device still there to look at
  EXPECT_EQ(device->live_fences(), 0u);    // the watch's fence was released
  EXPECT_EQ(addon().dred.watched_device, nullptr);
  EXPECT_EQ(log_count(written_line, 1), 1u);
}

struct OffCase {
  const char* label;
  const char* value;  // "DRED"; null: absent
};

class DredOff : public DredTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(DredOff, NothingIsSwitchedOnYetARemovalIsReportedWithoutLists) {
  start(GetParam().value);
  sim::Device* device = make_device();
  EXPECT_EQ(host->dred.handed_out.load(), 0);
  EXPECT_EQ(host->dred.auto_breadcrumbs.load(), 0);
  EXPECT_FALSE(addon().dred.requested.load());
  EXPECT_EQ(device->live_fences(), 0u);  // no watch

  device->remove(hung, removal_data());
  present();
  EXPECT_EQ(report(),
            "Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)\n"
            "No DRED data (DRED was not on when the device was created)\n");
  EXPECT_FALSE(host->log_contains("DRED"));  // no line for a report without DRED data
}

INSTANTIATE_TEST_SUITE_P(Cases, DredOff,
                         ::testing::Values(OffCase{"absent", nullptr}, OffCase{"zero", "0"},
                                           OffCase{"not_an_integer", "on"}),
                         [](const auto& p) { return std::string(p.param.label); });

struct SwitchFailure {
  const char* label;
  bool load_d3d12;        // the game loaded d3d12.dll
  bool offers_interface;  // its D3D12GetDebugInterface hands the settings out
};

class DredSwitchFails : public DredTest, public ::testing::WithParamInterface<SwitchFailure> {};

TEST_P(DredSwitchFails, WarnsStillWatchesAndReportsWithoutData) {
  host->dred.offered = GetParam().offers_interface;
  start("1", GetParam().load_d3d12);
  sim::Device* device = make_device();
  EXPECT_EQ(log_count("Sunweft: could not switch DRED on", 2), 1u);
  EXPECT_FALSE(host->log_has("Sunweft: DRED switched on"));
  EXPECT_TRUE(addon().dred.requested.load());
  EXPECT_EQ(device->live_fences(), 1u);  // the watch needs only the fence

  device->remove(hung, removal_data());
  host->destroy_device(device);  // waits for the watch's callback if it runs
  EXPECT_EQ(report(),
            "Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)\n"
            "No DRED data (DRED was not on when the device was created)\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DredSwitchFails,
                         ::testing::Values(SwitchFailure{"no_d3d12_module", false, true},
                                           SwitchFailure{"no_settings_interface", true, false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(DredTest, ARemovalNoticedAgainWritesNoSecondReport) {
  start("1");
  sim::Device* device = make_device();
  device->remove(hung, removal_data());
  ASSERT_TRUE(wait_for_log(written_line));
  std::filesystem::remove(report_path());

  present();                     // the present check
  host->destroy_device(device);  // the destruction check
  sim::Device* second = make_device();
  EXPECT_EQ(addon().dred.watched_device, second);
  second->remove(static_cast<int32_t>(0x887A0005u), removal_data());  // a later device removed too
  present();
  host->destroy_device(second);

  EXPECT_FALSE(report_exists());
  EXPECT_EQ(log_count(written_line, 1), 1u);
}

TEST_F(DredTest, OneDeviceIsWatchedAtATimeAndOnlyDirect3D12) {
  start("1");
  sim::Device* vulkan = make_device(host::device_api::vulkan);
  EXPECT_EQ(host->dred.handed_out.load(), 0);
  EXPECT_EQ(vulkan->live_fences(), 0u);
  EXPECT_EQ(addon().dred.watched_device, nullptr);

  sim::Device* first = make_device();
  sim::Device* second = make_device();
  EXPECT_EQ(addon().dred.watched_device, first);
  EXPECT_EQ(first->live_fences(), 1u);
  EXPECT_EQ(second->live_fences(), 0u);

  host->destroy_device(second);  // not the watched one: the watch stays
  EXPECT_EQ(addon().dred.watched_device, first);
  vulkan->removed_reason_ = hung;  // a Vulkan device is never asked
  host->destroy_device(vulkan);
  EXPECT_FALSE(report_exists());

  host->destroy_device(first);
  sim::Device* third = make_device();
  EXPECT_EQ(addon().dred.watched_device, third);
}

TEST_F(DredTest, AWatchThatCannotBeSetUpIsReportedAndPresentStillFindsTheRemoval) {
  start("1");
  sim::Device* first = make_device();
  sim::Device* device = make_device();  // not watched: the first is
  device->fail_fences = true;
  host->destroy_device(first);
  diagnostics::on_init_device(device);  // as if the host initialised it now, with no device watched
  EXPECT_EQ(log_count("Sunweft: could not watch for the device's removal", 2), 1u);
  EXPECT_EQ(addon().dred.watched_device, nullptr);
  EXPECT_EQ(addon().dred.removal_event, nullptr);

  device->remove(hung, removal_data());
  EXPECT_FALSE(report_exists());
  present();
  EXPECT_EQ(log_count(written_line, 1), 1u);
  EXPECT_NE(report().find(": 2 of 5 commands done\n"), std::string::npos);
}

TEST_F(DredTest, TheFolderCannotBeWrittenNothingIsWrittenTheLogSaysSoOnceAndNothingRetried) {
  start("1");
  sim::Device* device = make_device();
  std::filesystem::remove_all(addon_dir);
  device->remove(hung, removal_data());
  present();
  host->destroy_device(device);  // waits for the watch's callback, which lost the report too
  EXPECT_FALSE(host->log_contains("device removed"));
  const std::string not_written = "Sunweft: the device-removal report could not be written to " + report_path();
  EXPECT_EQ(log_count(not_written, 2), 1u);

  std::filesystem::create_directory(addon_dir);
  sim::Device* later = make_device();
  later->remove(hung, removal_data());
  present();
  host->destroy_device(later);
  EXPECT_FALSE(report_exists());
  EXPECT_FALSE(host->log_contains("device removed"));
  EXPECT_EQ(log_count(not_written, 2), 1u) << "not tried again";
}

}  // namespace
