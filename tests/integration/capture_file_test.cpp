// The frame capture of the loaded library: armed from the developer tools, it writes
// "GLMV_frame.txt" into the folder the library was loaded from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CaptureFile, TheLoadedLibraryWritesTheCaptureBesideItself) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("sunweft-capture-" + std::to_string(random()));
  ASSERT_TRUE(fs::create_directory(dir));
  const fs::path library = dir / "Sunweft.addon64";
  fs::copy_file(sim::Host::default_addon_path(), library);
  {
    sim::Host host;
    ASSERT_TRUE(host.load_addon(library.string()));
    sim::GameOptions o;
    o.threads = 2;
    sim::Game game(host, o);
    game.play_frame();
    host.ui.open_header("Developer tools", true);
    host.ui.press("Capture one frame (in 5 s)");
    host.draw_overlay(game.runtime);
    host.advance_ms(5000);
    for (int i = 0; i < 1 + 4 + 8; ++i) game.play_frame();
    host.unload_addon();  // waits for the file
    EXPECT_TRUE(host.log_contains("Sunweft: Captured: 16 command lists, ")) << "two lists a frame, eight frames";
  }
  std::ifstream in(dir / "GLMV_frame.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string file = text.str();
  EXPECT_EQ(file.rfind("Pipelines seen since load: ", 0), 0u);
  EXPECT_NE(file.find("\n######## EXECUTE #15  list "), std::string::npos);
  EXPECT_NE(file.find("\n\n================================ PRESENT 7\n"), std::string::npos);
  EXPECT_EQ(file.find("PRESENT 8"), std::string::npos);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
