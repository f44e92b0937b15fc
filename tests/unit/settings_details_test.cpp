// The Details section through the scripted UI: its lines in each state the game and the add-on
// can be in, the debug-view switches, the handler timing it keeps on, and the report button.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/base_timing.hpp"
#include "settings/settings_model.hpp"
#include "settings/ui/settings_ui_details.hpp"
#include "support/addon_fixture.hpp"
#include "support/faulty_queue.hpp"

namespace {

class SettingsDetails : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    ASSERT_TRUE(attach());
    host->ui.open_header("Details", true);
  }
  void draw() { host->draw_overlay(nullptr); }
  // The section's status lines as drawn this frame.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& w : host->ui.widgets())
      if (w.kind == "text_wrapped") out.push_back(w.label);
    return out;
  }
  // The line drawn that begins with `start`, or "" when none does.
  std::string line(const std::string& start) {
    for (const auto& l : lines())
      if (l.rfind(start, 0) == 0) return l;
    return "";
  }
  const sim::Widget& widget(const std::string& label) {
    const sim::Widget* w = host->ui.find(label);
    if (w == nullptr) ADD_FAILURE() << "no widget " << label;
    return w != nullptr ? *w : none_;
  }
  frame::FrameModule& f() { return addon().frame; }

 private:
  sim::Widget none_;
};

TEST_F(SettingsDetails, ClosedDrawsNothingAndKeepsTheLastLines) {
  host->ui.open_header("Details", false);
  draw();
  EXPECT_EQ(widget("Details").kind, "header");
  EXPECT_EQ(widget("Details").value, "0");
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(host->ui.find("Show the light alone"), nullptr);
  EXPECT_EQ(addon().base.timing.deadline_ms.load(), 0u);  // measuring is never asked for
  EXPECT_EQ(settings::DetailsText(), "");

  host->ui.open_header("Details", true);
  draw();
  const std::string open_text = settings::DetailsText();
  EXPECT_FALSE(open_text.empty());
  host->ui.open_header("Details", false);
  f().injection.light_status.set("something else");
  draw();
  EXPECT_EQ(settings::DetailsText(), open_text);
}

TEST_F(SettingsDetails, BeforeTheFirstFrameEveryLineTakesItsFirstForm) {
  draw();
  const std::vector<std::string> expected = {
      "Not run yet.",
      "Shaders not compiled yet.",
      "Shader compiler: not loaded yet",
      "",
      "",
      "Post-processing draw (pixel shader 382CDBDB) not seen: candidates go into ReShade.log",
      "Scene in the depth: 0 x 0 at 0, 0 of 0 x 0",
      "Game fog: not read yet (b12 from not looked for)",
      "CPU in the add-on's handlers: measuring (only while Details is open)...",
      "Indoors: guessed from the shadows (the companion, Sunweft.asi, is not installed)",
      "Point lights: the game's list not found (its lighting pass not seen)",
      "Their shadow atlas: not seen; cube shadows: not seen",
      "The terrain's shadows: not seen",
  };
  EXPECT_EQ(lines(), expected);
  std::string text;
  for (const auto& l : expected) text += l + "\n";
  EXPECT_EQ(settings::DetailsText(), text);  // what the bug report copies
  EXPECT_EQ(addon().base.timing.deadline_ms.load(), host->clock.tick_ms.load() + 2000);
}

struct StateCase {
  const char* name;                        // test label
  std::function<void(Addon&)> set;         // the state
  std::vector<std::string> shown;          // lines (of the section or the tab) that must be drawn
  std::vector<std::string> absent_starts;  // no line may begin with these
};

class SettingsDetailsState : public SettingsDetails, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SettingsDetailsState, ShowsItsLines) {
  GetParam().set(addon());
  draw();
  for (const auto& l : GetParam().shown) EXPECT_TRUE(host->ui.has_text(l)) << l;
  for (const auto& start : GetParam().absent_starts)
    for (const auto& t : host->ui.texts()) EXPECT_NE(t.rfind(start, 0), 0u) << t;
}

constexpr const char* rendered =
    "In the frame: after DLSS, before bloom and tone mapping (image state 0x80, shadow map state 0xc0)";

const StateCase state_cases[] = {
    {"NotRunYet",
     [](Addon&) {},
     {"Not run yet."},
     {"GPU time", "Not running this frame", "Sunlit air", "Holding", "GPU budget"}},
    {"GpuBudgetHolds",
     [](Addon& a) {
       a.renderer.timestamp_frequency = 1000000000;
       a.renderer.budget.budget_ms = 1.0f;
       a.renderer.budget.measured = true;
       a.renderer.budget.time_ms = 0.9;
       a.renderer.budget.quality = {24, true, 0};
     },
     {"Holding 1.0 ms: 24 steps, quarter resolution"},
     {}},
    {"GpuBudgetWithoutGpuTime",
     [](Addon& a) {
       a.renderer.budget.budget_ms = 2.5f;
       a.renderer.budget.no_timestamps = true;
     },
     {"GPU budget of 2.5 ms: off, this device gives no GPU time"},
     {"Holding"}},
    {"WaitingForTheDepth",
     [](Addon& a) {
       a.frame.injection.light_status.set("Waiting for the depth: the game's own depth copy was not seen this frame");
     },
     {"Waiting for the depth: the game's own depth copy was not seen this frame"},
     {}},
    {"NotInThisScene",
     [](Addon& a) {
       a.frame.injection.light_status.set(
           "Not in this scene: the game has not drawn the sun's shadows lately (inventory, menus)");
       a.frame.injection.light_frame = 100;
       a.frame.frame_number = 117;
     },
     {"Not in this scene: the game has not drawn the sun's shadows lately (inventory, menus)  [not this frame: the "
      "post-processing draw was not seen]",
      "Not running this frame: Not in this scene: the game has not drawn the sun's shadows lately (inventory, menus)"},
     {}},
    {"RunningWithItsGpuTime",
     [](Addon& a) {
       a.frame.injection.light_status.set(rendered);
       a.frame.injection.light_frame = 500;
       a.frame.frame_number = 516;
       a.renderer.gpu_milliseconds = 0.4;
       a.renderer.status.set("Shaders compiled (the built-in program)");
       a.frame.post.post_draw_frame = 216;
       a.frame.post.last_post_shader = 0x7A11C0DEu;
     },
     {rendered, "GPU time: 0.40 ms per rendered frame", "Shaders compiled (the built-in program)",
      "Post-processing draw: pixel shader 7A11C0DE"},
     {"Not running this frame"}},
    {"PostDrawNotSeenForMoreThanSixteenFrames",
     [](Addon& a) {
       a.frame.injection.light_status.set(rendered);
       a.frame.injection.light_frame = 500;
       a.frame.frame_number = 517;
       a.frame.post.post_draw_frame = 500;
       a.frame.post.last_post_shader = 0x7A11C0DEu;
     },
     {std::string(rendered) + "  [not this frame: the post-processing draw was not seen]",
      std::string("Not running this frame: ") + rendered, "Post-processing draw: pixel shader 7A11C0DE"},
     {}},
    {"PostDrawGoneForMoreThan300Frames",
     [](Addon& a) {
       a.settings.PostShader = 0x1234ABCDu;
       a.frame.frame_number = 801;
       a.frame.post.post_draw_frame = 500;
       a.frame.post.last_post_shader = 0x7A11C0DEu;
     },
     {"Post-processing draw (pixel shader 1234ABCD) not seen: candidates go into ReShade.log"},
     {}},
    {"GameFogLightsAirAndShares",
     [](Addon& a) {
       frame::FrameData& d = a.frame.frame_data;
       d.globals_valid = true;
       d.globals_frame = 90;
       d.globals[43] = {0.00123f, 0.0456f, 0, 0};
       d.globals[50] = {2.5f, 0, 0, 0};
       d.globals[39] = {1.0f, 0.5f, 0.25f, 0};
       d.globals[41] = {0.1f, 0.2f, 0.3f, 0};
       a.frame.frame_number = 100;
       a.frame.eased_fog.density = 0.00789f;
       a.frame.eased_fog.falloff = 123.4f;
       a.frame.eased_fog.from_game = 1;
       a.frame.view.shown_depth_rect[0] = 0;
       a.frame.view.shown_depth_rect[1] = 60;
       a.frame.view.shown_depth_rect[2] = 1280;
       a.frame.view.shown_depth_rect[3] = 600;
       a.frame.view.shown_depth_size[0] = 1280;
       a.frame.view.shown_depth_size[1] = 720;
       a.renderer.sunlit_share = 0.4567f;
       a.renderer.open_share = -1;
       a.frame.indoor.eased_sunlit_share = 0.5f;
       a.frame.indoor.eased_open_share = 0.25f;
       a.frame.indoor.outdoor_factor = 0.75f;
       a.frame.indoor.fire_glow_outdoor_factor = 0.6f;
     },
     {"Scene in the depth: 1280 x 600 at 0, 60 of 1280 x 720",
      "Game fog: density 0.00123 /m, height falloff 0.0456 /m, sunlight 2.50; colours toward the sun 1.00 0.50 "
      "0.25, away 0.10 0.20 0.30 (10 frames ago)",
      "Light's air (the game's weather): 0.00789 /m, 123 m high",
      "Sunlit air in view: 45.7% (eased 50.0%), around the camera 0% (eased 25%); shadows in the game's haze at "
      "75%, fire glow 60% outdoors"},
     {"  (the shadows'", "  (moonlight"}},
    {"ClearDayAirWithoutFollowingTheWeather",
     [](Addon& a) {
       a.settings.FollowWeather = false;
       a.frame.eased_fog.density = 0.0005f;
       a.frame.eased_fog.falloff = 80.0f;
     },
     {"Light's air (a clear day): 0.00050 /m, 80 m high"},
     {"Game fog"}},
    {"SunAtTheHorizonAndMoonlight",
     [](Addon& a) {
       a.frame.indoor.sun_height = 0.049f;
       a.frame.indoor.moonlight = true;
     },
     {"  (the shadows' light is at the horizon or under it: the place is taken as open)",
      "  (moonlight: indoors cannot be told by it, the fire glow takes its outdoor strength)"},
     {}},
    {"MoonlightWithAVerdict",
     [](Addon& a) {
       a.frame.indoor.moonlight = true;
       a.frame.indoor.companion_verdict = 0;
     },
     {"Indoors: told by the game: outdoors (companion)"},
     {"  (moonlight"}},
    {"PointLightsOffWithBothGlowsAtZero",
     [](Addon& a) {
       a.settings.FireGlow = 0.0f;
       a.settings.FireGlowIndoors = 0.0f;
       a.frame.lighting.lights_range_frame = 10;
       a.frame.frame_number = 10;
     },
     {"Point lights: off"},
     {}},
    {"PointLightsFoundAndTheirShadows",
     [](Addon& a) {
       a.frame.lighting.lights_range_frame = 10;
       a.frame.frame_number = 42;
       a.frame.point_light_atlas = 7;
       a.frame.lighting.point_light_atlas_text.set("1024x1024, 1 layer(s), format 53");
       a.frame.lighting.point_light_cubes_text.set("512x512, 6 layer(s), format 40");  // resource gone: not seen
       a.frame.terrain_shadows = 9;
       a.frame.lighting.terrain_shadows_text.set("2048x2048, format 41");
     },
     {"Point lights: the game's list found, the 32 nearest and brightest glow",
      "Their shadow atlas: 1024x1024, 1 layer(s), format 53; cube shadows: not seen",
      "The terrain's shadows: 2048x2048, format 41"},
     {}},
    {"PointLightsListTooOld",
     [](Addon& a) {
       a.frame.lighting.lights_range_frame = 10;
       a.frame.frame_number = 43;
     },
     {"Point lights: the game's list not found (its lighting pass not seen)"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(States, SettingsDetailsState, ::testing::ValuesIn(state_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Stand-ins for the companion module's exports.
int interior_answer(uint64_t* age) {
  *age = 0;
  return 0;
}
int state_no_bridge() { return -1; }
int state_old_bridge() { return -2; }
int state_not_yet() { return 5; }

struct IndoorsCase {
  const char* name;                              // test label
  std::function<void(frame::IndoorState&)> set;  // the estimate's state
  const char* text;                              // what follows "Indoors: "
};

class SettingsDetailsIndoors : public SettingsDetails, public ::testing::WithParamInterface<IndoorsCase> {};

TEST_P(SettingsDetailsIndoors, WordsTheVerdict) {
  GetParam().set(addon().frame.indoor);
  draw();
  EXPECT_EQ(line("Indoors: "), std::string("Indoors: ") + GetParam().text);
}

const IndoorsCase indoors_cases[] = {
    {"TakenAsIndoors",
     [](frame::IndoorState& in) {
       in.taken_as_indoors = true;
       in.companion_verdict = 1;
     },
     "the game says outdoors, but no light reaches the air around: taken as indoors"},
    {"CompanionIndoors", [](frame::IndoorState& in) { in.companion_verdict = 1; },
     "told by the game: indoors (companion)"},
    {"CompanionOutdoors", [](frame::IndoorState& in) { in.companion_verdict = 2; },
     "told by the game: outdoors (companion)"},
    {"NoCompanion", [](frame::IndoorState&) {},
     "guessed from the shadows (the companion, Sunweft.asi, is not installed)"},
    {"NoWitcherNativeBridge",
     [](frame::IndoorState& in) {
       in.get_interior = interior_answer;
       in.get_state = state_no_bridge;
     },
     "guessed: the companion found no Witcher Native Bridge"},
    {"OlderWitcherNativeBridge",
     [](frame::IndoorState& in) {
       in.get_interior = interior_answer;
       in.get_state = state_old_bridge;
     },
     "guessed: the companion needs a newer Witcher Native Bridge"},
    {"ScriptNotToldYet",
     [](frame::IndoorState& in) {
       in.get_interior = interior_answer;
       in.get_state = state_not_yet;
     },
     "guessed: the companion's script has not told yet (its mod folder missing, or not in the world yet)"},
    {"NoStateFunction", [](frame::IndoorState& in) { in.get_interior = interior_answer; },
     "guessed: the companion's script has not told yet (its mod folder missing, or not in the world yet)"},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, SettingsDetailsIndoors, ::testing::ValuesIn(indoors_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsDetails, OpeningStartsTheMeasurementAndShowsItsFiguresOnceValid) {
  draw();
  EXPECT_TRUE(host->ui.has_text("CPU in the add-on's handlers: measuring (only while Details is open)..."));
  {
    base::TimingState& t = addon().base.timing;
    std::lock_guard<std::mutex> guard(t.results_lock);
    t.results.valid = true;
    const double ms[] = {0.5, 0.25, 0.125, 0.0625, 0.03125};
    for (int i = 0; i < base::category_count; ++i) t.results.ms_per_frame[i] = ms[i];
    t.results.calls_per_frame = 1234.4;
    t.results.lock_wait_ms_per_frame = 0.015;
    t.results.lock_waits_per_frame = 3;
  }
  host->advance_ms(1500);
  draw();
  EXPECT_EQ(line("CPU"),
            "CPU in the add-on's handlers: 0.97 ms per frame (light 0.50, capture 0.25, other 0.12, bound tables 0.06, "
            "descriptors 0.03), 1234 calls per frame; waited for the lists' lock 0.01 ms (3 times)");
  EXPECT_EQ(addon().base.timing.deadline_ms.load(), host->clock.tick_ms.load() + 2000);  // kept on while open
}

TEST_F(SettingsDetails, WaitingForTheListsLockCountsWhileMeasuring) {
  addon().base.timing.on = true;
  // The light's status, which the section reads, is one of the things the lists' locks keep.
  std::mutex& lock = addon().frame.injection.lock;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> guard(lock);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  while (!held) std::this_thread::yield();
  draw();
  holder.join();
  EXPECT_GE(base::thread_timing()->counters[11].load(), 1u);  // lock waits of the overlay's thread
}

TEST_F(SettingsDetails, DebugViewsSwitchWithoutSavingAndTwoTooltipsComeAtOnce) {
  host->clear_config_writes();
  host->ui.tick("Show the shadow cascades", true);
  host->ui.hover("Show the shadow cascades");
  draw();
  EXPECT_TRUE(addon().settings.ShowCascades);
  EXPECT_TRUE(host->config_writes().empty());  // not stored
  const sim::Widget& cascades = widget("Show the shadow cascades");
  EXPECT_TRUE(cascades.tooltip_at_once);
  EXPECT_EQ(cascades.tooltip.rfind("Each point in the colour of the sun's shadow map cascade it falls in:\n", 0), 0u);
  EXPECT_TRUE(cascades.same_line);
  EXPECT_EQ(cascades.spacing, -1.0f);  // the library's default spacing

  host->ui.hover("Show the fire shadow atlas");
  draw();
  EXPECT_TRUE(widget("Show the fire shadow atlas").tooltip_at_once);
  EXPECT_TRUE(widget("Show the fire shadow atlas").same_line);

  host->ui.hover("Show the light alone");
  host->ui.tick("Show the light alone", true);
  draw();
  EXPECT_TRUE(addon().settings.ShowLightAlone);
  EXPECT_EQ(widget("Show the light alone").tooltip,
            "The added haze on black, the shadows taken out of the game's haze in red.");
  EXPECT_FALSE(widget("Show the light alone").tooltip_at_once);

  host->ui.tick("Compare: the left half without the light", true);
  draw();
  EXPECT_TRUE(addon().settings.compare_halves);
  EXPECT_FALSE(widget("Compare: the left half without the light").same_line) << "a line of its own";
  host->ui.tick("Compare: the left half without the light", false);
  draw();
  EXPECT_FALSE(addon().settings.compare_halves);
  EXPECT_TRUE(host->config_writes().empty());  // not stored
}

std::string test_report(host::effect_runtime*) { return "the report"; }

TEST_F(SettingsDetails, ReportButtonCopiesAndConfirmsForFourSeconds) {
  const std::string confirmation = "Copied: paste it into your comment (Ctrl+V)";
  addon().details.build_report = nullptr;
  host->ui.press("Copy report for a bug report");
  draw();
  EXPECT_EQ(host->clipboard_writes(), 0);  // no bug report: nothing copied, nothing confirmed
  EXPECT_FALSE(host->ui.has_text(confirmation));

  addon().details.build_report = test_report;
  host->ui.press("Copy report for a bug report");
  host->ui.hover("Copy report for a bug report");
  draw();
  EXPECT_EQ(host->clipboard(), "the report");
  EXPECT_EQ(widget("Copy report for a bug report").tooltip.rfind("Copies the mod's version, your GPU", 0), 0u);
  EXPECT_TRUE(host->ui.has_text(confirmation));
  EXPECT_TRUE(widget(confirmation).same_line);
  host->advance_ms(3999);
  draw();
  EXPECT_TRUE(host->ui.has_text(confirmation));
  host->advance_ms(1);
  draw();
  EXPECT_FALSE(host->ui.has_text(confirmation));
}

TEST_F(SettingsDetails, ReportButtonSaysSoWhenTheClipboardRefuses) {
  addon().details.build_report = test_report;
  host->refuse_clipboard = true;
  host->ui.press("Copy report for a bug report");
  draw();
  EXPECT_EQ(host->clipboard_writes(), 0);
  EXPECT_FALSE(host->ui.has_text("Copied: paste it into your comment (Ctrl+V)"));
  EXPECT_TRUE(host->ui.has_text("Could not copy: the clipboard is in use, try again"));
  host->refuse_clipboard = false;
  host->ui.press("Copy report for a bug report");
  draw();
  EXPECT_TRUE(host->ui.has_text("Copied: paste it into your comment (Ctrl+V)"));
}

// The caught errors' line comes only once a handler's boundary caught something (the first frame's
// lines above have none), last, with the counts by category and the first catch.
TEST_F(SettingsDetails, AnErrorCaughtInAHandlerAddsOneLastLine) {
  draw();
  EXPECT_EQ(line("Errors caught"), "");
  test::FaultyQueue queue;
  host->fire<host::event::present>(static_cast<host::command_queue*>(&queue), static_cast<host::swapchain*>(nullptr),
                                   static_cast<const host::rect*>(nullptr), static_cast<const host::rect*>(nullptr), 0u,
                                   static_cast<const host::rect*>(nullptr));
  draw();
  const std::vector<std::string> shown = lines();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(),
            "Errors caught in the add-on's handlers: light 1, capture 0, other 1, bound tables 0, descriptors 0 "
            "(first: frame::on_present threw: the queue has no device)");
  EXPECT_NE(settings::DetailsText().find(shown.back() + "\n"), std::string::npos) << "the bug report has it too";
}

TEST_F(SettingsDetails, LongLineIsCutTo1023Characters) {
  const std::string long_status(300, 's');
  draw();
  settings::AddDetailsLine("%s%s%s%s", long_status.c_str(), long_status.c_str(), long_status.c_str(),
                           long_status.c_str());
  const std::string& text = settings::DetailsText();
  const size_t last_start = text.rfind('\n', text.size() - 2) + 1;
  EXPECT_EQ(text.size() - last_start, 1024u);  // 1023 characters and the line break
}

}  // namespace
