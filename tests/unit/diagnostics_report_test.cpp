// The bug report of a simulated session: every section in its order through the report button,
// the host log's lines that are and are not listed, where the log is looked for, the add-ons
// listed, and what the report says when parts are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/ui/diagnostics_ui_report.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/ui/settings_ui_details.hpp"
#include "support/game_fixture.hpp"

namespace test {
namespace {

constexpr const char* problems_header = "\n--- Problems in ReShade.log (last 20)\n";

class DiagnosticsReport : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    game_folder = addon_dir + "game/";
    std::filesystem::create_directories(game_folder);
    host->executable_path = game_folder + "witcher3.exe";
  }

  // Presses the button in the Details section, as a player does, and takes the clipboard.
  std::string press_report(sim::EffectRuntime* runtime) {
    host->ui.open_header("Details", true);
    host->ui.press("Copy report for a bug report");
    host->draw_overlay(runtime);
    return host->clipboard();
  }

  // The process's modules as the report sees them: the fake add-on's, then `more` (after the real
  // ones, or alone with `replace`). Kept until the test ends.
  void use_modules(std::vector<os::test_module> more, bool replace) {
    modules = {{fake_addon_module(), addon_dir + "Sunweft.addon64", {}}};
    modules.insert(modules.end(), more.begin(), more.end());
    os::install_test_modules(&modules, replace);
  }
  // A report built while only the fake add-on's and `more` modules are loaded. The replacing list
  // is taken down again at once: the add-on's host exports are looked up among the real ones.
  std::string report_with_only(std::vector<os::test_module> more) {
    use_modules(std::move(more), true);
    std::string report = diagnostics::build_bug_report(nullptr);
    use_modules({}, false);
    return report;
  }

  // The report's part after `header`, to `end` (or to its end).
  static std::string after(const std::string& report, const std::string& header, const std::string& end = {}) {
    const size_t at = report.find(header);
    if (at == std::string::npos) return "(no " + header + ")";
    const size_t from = at + header.size();
    const size_t to = end.empty() ? std::string::npos : report.find(end, from);
    return report.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }

  std::string game_folder;               // where the game's executable is, as the host tells it
  std::vector<os::test_module> modules;  // installed by use_modules
};

std::string expected_head(double gpu_milliseconds) {
  char gpu_time[64];
  std::snprintf(gpu_time, sizeof(gpu_time), "GPU time: %.2f ms\n", gpu_milliseconds);
  return std::string("Sunweft 0.2 beta report\n") + "GPU: Simulated GPU (vendor 10DE, driver 55012)\n" +
         "Lighting mode (raster / RT / PT), upscaler, frame generation: PLEASE FILL IN\n" + gpu_time +
         "Settings: Enabled=1 FollowWeather=1 DimBehind=0 FireShadows=0 Steps=32 LightResolution=auto Density=10.00 "
         "Height=1.50 HazeShadows=0.80 HazeShadowsMax=0.60 ExtraHaze=0.15 ExtraHazeIndoors=0.05 MaxDistance=600.00 "
         "FireGlow=0.50 FireGlowIndoors=0.25 Dust=0.50 GpuBudget=0.00\n\n--- Details\n";
}

TEST_F(DiagnosticsReport, ASessionsReportHasEverySectionInItsOrder) {
  sim::Game& game = make_game();
  use_modules({{reinterpret_cast<void*>(0x5101), "C:\\Games\\The Witcher 3\\bin\\x64_dx12\\Sunweft.asi", {}},
               {reinterpret_cast<void*>(0x5102), "C:\\Games\\The Witcher 3\\bin\\x64_dx12\\d3d12.dll", {}}},
              false);
  write_text_file(game_folder + "ReShade.log",
                  "12:00:00:000 [01234] | INFO  | Initializing crosire's ReShade version '6.4.1'\r\n"
                  "12:00:01:000 [01234] | WARN  | Failed to load 'Old.addon64'\r\n"
                  "12:00:02:000 [01234] | ERROR | Failed to compile 'Fog.fx'\r\n");
  for (int f = 0; f < 8; ++f) {
    game.play_frame();
    host->ui.open_header("Details", true);
    host->draw_overlay(game.runtime);
  }
  const std::string report = press_report(game.runtime);
  const std::string& details = settings::DetailsText();
  ASSERT_NE(details.find("Post-processing draw: pixel shader 382CDBDB\n"), std::string::npos) << details;
  const std::string expected = expected_head(renderer::read_light_readings().gpu_milliseconds) + details +
                               "\n--- Add-ons and mods loaded\nSunweft.addon64\nSunweft.asi\n" + problems_header +
                               "12:00:01:000 [01234] | WARN  | Failed to load 'Old.addon64'\r\n"
                               "12:00:02:000 [01234] | ERROR | Failed to compile 'Fog.fx'\r\n";
  EXPECT_EQ(report, expected);
  EXPECT_TRUE(host->ui.has_text("Copied: paste it into your comment (Ctrl+V)"));
}

struct LogLineCase {
  const char* label;
  const char* line;  // written into the log between two lines of information
  bool listed;
};
inline void PrintTo(const LogLineCase& c, std::ostream* os) { *os << c.label; }

class ReportLogLines : public DiagnosticsReport, public ::testing::WithParamInterface<LogLineCase> {};

TEST_P(ReportLogLines, AreListedWhenTheyAreProblems) {
  const LogLineCase& c = GetParam();
  const std::string info = "12:00:00:000 [00042] | INFO  | Loaded 'Sunweft.addon64'";
  write_text_file(game_folder + "ReShade.log", info + "\r\n" + c.line + "\r\n" + info);
  const std::string problems = after(diagnostics::build_bug_report(nullptr), problems_header);
  EXPECT_EQ(problems, c.listed ? std::string(c.line) + "\r\n" : "(none)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportLogLines,
    ::testing::Values(
        LogLineCase{"error", "12:00:01:000 [00042] | ERROR | Failed to create the swap chain", true},
        LogLineCase{"warning", "12:00:01:000 [00042] | WARN  | Effect 'Bloom.fx' has warnings", true},
        LogLineCase{"another_addons_warning", "12:00:01:000 [00042] | WARN  | [OtherAddon] could not hook", true},
        LogLineCase{"information", "12:00:01:000 [00042] | INFO  | Compiled 'Bloom.fx'", false},
        LogLineCase{"warning_with_one_blank", "12:00:01:000 [00042] | WARN | spelt the old way", false},
        LogLineCase{"ignored_load_library", "12:00:01:000 [00042] | WARN  | Ignoring LoadLibrary(\"dxgi.dll\")", false},
        LogLineCase{"continuation_line", "    at address 0x7FF6A1B2", false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(DiagnosticsReport, TheLastLineWithoutALineEndIsListed) {
  write_text_file(game_folder + "ReShade.log", "t | INFO  | one\nt | ERROR | the last, still being written");
  EXPECT_EQ(after(diagnostics::build_bug_report(nullptr), problems_header),
            "t | ERROR | the last, still being written\n");
}

TEST_F(DiagnosticsReport, OnlyTheLogsLast256KiBAreSearched) {
  // A mebibyte of log: a problem far from the end is not read; one whose line starts before the
  // window but whose marker lies inside it still counts, from the window's start.
  std::string log = "t | ERROR | far from the end\n";
  log += std::string(1024 * 1024 - 262144 - log.size() - 11, 'x') + "\n";
  const std::string marked = "12:00:00:000 [00042] | WARN  | cut by the window";
  log += marked + "\n";  // the window starts 10 bytes into this line
  log += std::string(1024 * 1024 - log.size(), '\n');
  ASSERT_EQ(log.size(), 1024u * 1024u);
  write_text_file(game_folder + "ReShade.log", log);
  EXPECT_EQ(after(diagnostics::build_bug_report(nullptr), problems_header), marked.substr(10) + "\n");
}

TEST_F(DiagnosticsReport, WithoutALogBesideTheGameTheHostsFolderIsTried) {
  const std::string host_folder = addon_dir + "reshade/";
  std::filesystem::create_directories(host_folder);
  write_text_file(host_folder + "ReShade.log", "t | ERROR | beside the host\n");
  int export_marker = 0;
  const std::vector<os::test_module> loaded = {
      {reinterpret_cast<void*>(0x5201), addon_dir + "plain.dll", {}},
      {reinterpret_cast<void*>(0x5202), host_folder + "dxgi.dll", {{"ReShadeRegisterAddon", &export_marker}}}};
  EXPECT_EQ(after(report_with_only(loaded), problems_header), "t | ERROR | beside the host\n");

  // Beside the game's executable it is found first.
  write_text_file(game_folder + "ReShade.log", "t | ERROR | beside the game\n");
  EXPECT_EQ(after(report_with_only(loaded), problems_header), "t | ERROR | beside the game\n");
}

TEST_F(DiagnosticsReport, NoLogAnywhereEndsTheReport) {
  const std::string report = report_with_only({});  // no host module either
  EXPECT_EQ(after(report, problems_header), "(ReShade.log not found)\n");
}

TEST_F(DiagnosticsReport, TheAddOnsAndPlugInsListedByTheirFileNames) {
  use_modules({{reinterpret_cast<void*>(0x5301), "C:\\Games\\bin\\x64_dx12\\Lumen.ADDON64", {}},
               {reinterpret_cast<void*>(0x5302), "C:\\Games\\bin\\x64_dx12\\RenoDX.addon", {}},
               {reinterpret_cast<void*>(0x5303), "C:\\Games\\bin\\x64_dx12\\plugins\\COMPANION.ASI", {}},
               {reinterpret_cast<void*>(0x5304), "C:\\Games\\bin\\x64_dx12\\old.asi.bak", {}},
               {reinterpret_cast<void*>(0x5305), "C:\\Games\\bin\\x64_dx12\\asi", {}},
               {reinterpret_cast<void*>(0x5306), "", {}},  // its path cannot be read
               {reinterpret_cast<void*>(0x5307), "Caf\xC3\xA9.asi", {}},
               {reinterpret_cast<void*>(0x5308), "/usr/lib/x86_64-linux-gnu/libvulkan.so.1", {}}},
              false);
  const std::string report = diagnostics::build_bug_report(nullptr);
  EXPECT_EQ(after(report, "\n--- Add-ons and mods loaded\n", problems_header),
            "Sunweft.addon64\nLumen.ADDON64\nRenoDX.addon\nCOMPANION.ASI\nCaf\xC3\xA9.asi\n")
      << "in load order, each by its own name";
}

TEST_F(DiagnosticsReport, WithoutARuntimeOrDetailsTheirLinesGiveWay) {
  host->draw_overlay(nullptr);  // Details closed: no lines yet
  const std::string report = diagnostics::build_bug_report(nullptr);
  EXPECT_EQ(report.rfind("Sunweft 0.2 beta report\nLighting mode (raster / RT / PT)", 0), 0u) << "no GPU line";
  EXPECT_NE(report.find("\nGPU time: -1.00 ms\n"), std::string::npos) << "not measured yet";
  EXPECT_NE(report.find("\n\n--- Details\n(open the Details section once)\n\n--- Add-ons"), std::string::npos);
}

TEST_F(DiagnosticsReport, TheSettingsLineShowsTheDivisorAndTwoDecimals) {
  settings::Settings& s = addon().settings;
  s.Enabled = false;
  s.DimBehind = true;
  s.LightResolution = 4;
  s.Steps = 64;
  s.MaxDistance = 1000.0f;
  s.Dust = 0.125f;
  s.GpuBudget = 1.25f;
  const std::string report = diagnostics::build_bug_report(nullptr);
  EXPECT_NE(report.find("Settings: Enabled=0 FollowWeather=1 DimBehind=1 FireShadows=0 Steps=64 LightResolution=1/4 "),
            std::string::npos);
  EXPECT_NE(report.find(" MaxDistance=1000.00 "), std::string::npos);
  EXPECT_NE(report.find(" Dust=0.12 GpuBudget=1.25\n\n--- Details\n"), std::string::npos);
}

TEST_F(DiagnosticsReport, AGpuThatNamesNothingGivesAnEmptyName) {
  sim::Device* device = host->create_device();
  device->description = "";
  sim::EffectRuntime* runtime = host->create_effect_runtime(device, host->create_queue(device), 64, 64);
  const std::string report = diagnostics::build_bug_report(runtime);
  EXPECT_NE(report.find("\nGPU:  (vendor 10DE, driver 55012)\n"), std::string::npos);
}

TEST_F(DiagnosticsReport, TheLogsBytesArrivePastableWhateverTheyAre) {
  write_text_file(game_folder + "ReShade.log", std::string("t | ERROR | \xFF\0 end\r\n", 20));
  const std::string report = diagnostics::build_bug_report(nullptr);
  EXPECT_EQ(after(report, problems_header), "t | ERROR | \xEF\xBF\xBD\xEF\xBF\xBD end\r\n");
  EXPECT_EQ(report.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace test
