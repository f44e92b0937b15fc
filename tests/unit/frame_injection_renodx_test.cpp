// RenoDX: found by a loaded module's file name, and with it the light goes in at the bind of the
// post-processing draw's pipeline once the draw has read the same image for a while; the draw
// then leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_injection.hpp"
#include "platform/os.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

class RenoDXTest : public test::GameTest {
 protected:
  void TearDown() override {
    os::install_test_modules(nullptr, false);
    test::GameTest::TearDown();
  }
  // Adds a loaded module of this file name to the process's modules.
  void load_module(const std::string& file_name) {
    modules_.push_back({reinterpret_cast<os::module_handle>(0x7E570000 + modules_.size()), file_name, {}});
    os::install_test_modules(&modules_, false);
  }
  std::vector<os::test_module> modules_;
};

// Where the light's passes begin in the list: before the game's bind of the post-processing
// pipeline (the light went in at the bind), after it (at the draw), or nowhere; and how often.
enum class Where { bind, draw, none };
struct LightPlace {
  Where where = Where::none;
  size_t count = 0;
};

LightPlace light_place(const sim::CommandList* list, host::pipeline post) {
  LightPlace place;
  bool post_bound = false;
  for (const sim::Command& c : list->commands()) {
    if (!c.by_addon && c.kind == sim::CommandKind::bind_pipeline && c.pipeline == post.handle) post_bound = true;
    if (c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light") {
      if (place.count++ == 0) place.where = post_bound ? Where::draw : Where::bind;
    }
  }
  return place;
}

TEST_F(RenoDXTest, AModuleNamedRenodxInAnyCaseIsFoundOnceAndLogged) {
  struct Case {
    const char* label;
    const char* file_name;
    bool present;
  };
  const Case cases[] = {
      {"the add-on", "C:\\Games\\The Witcher 3\\bin\\x64_dx12\\RenoDX-TheWitcher3.addon64", true},
      {"lower case, a POSIX path", "/opt/game/renodx.addon64", true},
      {"upper case", "D:\\mods\\RENODXW3.dll", true},
      {"renodx inside the name", "C:\\mods\\not-renodx.addon64", false},
      {"shorter than the prefix", "C:\\mods\\renod", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    modules_.clear();
    load_module("C:\\Windows\\System32\\kernel32.dll");
    load_module(c.file_name);
    addon().frame.injection.renodx_present = -1;
    host->clear_log();
    EXPECT_EQ(frame::RenoDXPresent(), c.present);
    EXPECT_EQ(frame::RenoDXPresent(), c.present);
    EXPECT_EQ(log_lines_containing("Sunweft: RenoDX found"), c.present ? 1u : 0u);
  }
  load_module("C:\\mods\\RenoDX.addon64");  // loaded after the look: the answer stays for the process
  EXPECT_FALSE(frame::RenoDXPresent());
}

TEST_F(RenoDXTest, WithRenoDXTheLightGoesInAtTheBindAfterEightDrawsOfTheSameImage) {
  load_module("C:\\Games\\bin\\x64_dx12\\renodx-witcher3.addon64");
  sim::Game& g = make_game();
  // The draw's streak counts the draws after the first that read the same image: the tenth frame's
  // bind is the first that finds eight.
  for (int frame = 1; frame <= 12; ++frame) {
    SCOPED_TRACE(frame);
    g.play_frame();
    const LightPlace place = light_place(g.lists[0], g.post_pipeline);
    if (frame <= 3) continue;  // the game's data is handed over at the first frames' executes
    EXPECT_EQ(place.count, 1u) << "the light goes in once a list";
    EXPECT_EQ(place.where, frame < 10 ? Where::draw : Where::bind);
  }
  EXPECT_TRUE(
      host->log_has("Sunweft: RenoDX found: the light goes in when the post-processing draw's pipeline is bound"));
}

TEST_F(RenoDXTest, WithoutRenoDXTheLightStaysAtTheDraw) {
  sim::Game& g = make_game();
  for (int frame = 1; frame <= 12; ++frame) g.play_frame();
  const LightPlace place = light_place(g.lists[0], g.post_pipeline);
  EXPECT_EQ(place.count, 1u);
  EXPECT_EQ(place.where, Where::draw);
  EXPECT_EQ(addon().frame.injection.renodx_present.load(), 0) << "looked for, once the rest allowed it";
}

}  // namespace
