// A file that opens but cannot be stored whole, as on a full disk: "/dev/full" takes every open and
// refuses every byte, so a small file fails only at the flush of its close and a large one already
// at its write. The file layer answers false for both, and every file the add-on writes says it was
// not written and names the file (each writer's file is made a link to the device).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_module.hpp"
#include "capture/capture_writer.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "renderer/renderer_lights_dump.hpp"
#include "tracking/tracking_pipelines.hpp"
#include "unit/renderer_render_support.hpp"

namespace test {
namespace {

constexpr const char* full_device = "/dev/full";

bool device_there() { return ::access(full_device, W_OK) == 0; }

// ---- The file layer --------------------------------------------------------------------------

struct LayerCase {
  const char* label;
  bool append;
  size_t size;  // bytes written: below the stream's buffer the write succeeds and the close fails
};

TEST(FullDisk, TheFileLayerAnswersFalseForAFileThatOpensButCannotBeStoredWhole) {
  if (!device_there()) GTEST_SKIP() << full_device << " cannot be opened for writing here";
  const LayerCase cases[] = {
      {"written, one byte (only the close fails)", false, 1}, {"written, 100 bytes (only the close fails)", false, 100},
      {"written, 1 MB (the write fails)", false, 1u << 20},   {"appended, one byte (only the close fails)", true, 1},
      {"appended, 1 MB (the write fails)", true, 1u << 20},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<char> bytes(c.size, 'x');
    if (c.append) {
      bool opened = false;
      EXPECT_FALSE(os::append_file(full_device, bytes.data(), bytes.size(), &opened));
      EXPECT_TRUE(opened) << "it opens: not written whole";
    } else {
      EXPECT_FALSE(os::write_file(full_device, bytes.data(), bytes.size()));
    }
  }
}

// ---- Every writer of the add-on ----------------------------------------------------------------

class FullDiskWriters : public RendererTest {
 public:
  using RendererTest::addon_dir;
  using RendererTest::device;
  using RendererTest::game;
  using RendererTest::host;
  using RendererTest::list;

 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (!device_there()) GTEST_SKIP() << full_device << " cannot be opened for writing here";
    start();
    std::filesystem::create_directories(addon_dir + "Sunweft");
    host->ui.open_header("Developer tools", true);
  }

 public:
  // `name` (beside the add-on) becomes a link to the full device.
  void fill_disk_at(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(addon_dir + name, ec);
    std::filesystem::create_symlink(full_device, addon_dir + name);
  }
  void draw() { host->draw_overlay(game->runtime); }
  // The frame data a snapshot and the lights dump read.
  void set_frame_data() {
    addon().settings.Enabled = true;
    frame::FrameModule& f = addon().frame;
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    f.frame_data.view_frame = 10;
    f.frame_data.globals_valid = true;
    f.frame_data.globals_frame = 10;
    f.frame_number = 12;
  }
  bool logged(const std::string& text, int level) const {
    for (const auto& l : host->log())
      if (l.level == level && l.text == text) return true;
    return false;
  }
  // The shader dump's code: SPIR-V, so that its disassembly is written too.
  std::vector<uint8_t> spirv_shader() {
    const char source[] =
        "RWByteAddressBuffer Out : register(u0);\n"
        "[numthreads(8, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { Out.Store(id.x * 4, id.x); }\n";
    shader_compiler::compile_output out;
    shader_compiler::compile(source, sizeof(source) - 1, "full_disk.hlsl", "CSMain", "cs_5_1", 0, &out);
    EXPECT_TRUE(out.ok) << out.messages;
    return out.code;
  }
  std::string shader_base(const std::vector<uint8_t>& code) {
    char name[32];
    std::snprintf(name, sizeof(name), "Sunweft/shader_%08X", tracking::shader_hash(code.data(), code.size()));
    return name;
  }
};

struct WriterCase {
  const char* label;
  std::string (*file)(FullDiskWriters& t);    // beside the add-on
  void (*write)(FullDiskWriters& t);          // what makes the add-on write it
  std::string (*status)(FullDiskWriters& t);  // the status that says so (null: the log says it)
  const char* status_text;                    // that status
  const char* logged_start;                   // the warning that names the whole path, before it (null: none)
  const char* success;                        // a text that must not be shown or logged
};

std::string capture_status(FullDiskWriters&) { return capture::capture_status().c_str(); }
std::string snapshot_status(FullDiskWriters&) { return addon().developer.SnapshotStatus.c_str(); }
std::string lights_status(FullDiskWriters&) { return diagnostics::LightsDumpStatus().c_str(); }

const WriterCase writers[] = {
    {"the frame capture (only the close fails)", [](FullDiskWriters&) { return std::string("GLMV_frame.txt"); },
     [](FullDiskWriters& t) {
       capture::arm_capture(0);
       for (int i = 0; i < 13; ++i) t.game->present();  // arming, four warm-up and eight recorded presents
       capture::finish_capture_writes();
     },
     capture_status, "Could not write GLMV_frame.txt", "Sunweft: the frame capture could not be written to ",
     "Captured:"},
    {"the weather snapshot", [](FullDiskWriters&) { return std::string("Sunweft/weather_snapshots.txt"); },
     [](FullDiskWriters& t) {
       t.set_frame_data();
       t.host->ui.press("Save weather snapshot");
       t.draw();
     },
     snapshot_status, "Could not write all of weather_snapshots.txt", nullptr, "Saved"},
    {"the lights dump", [](FullDiskWriters&) { return std::string("Sunweft/lights_dump.txt"); },
     [](FullDiskWriters& t) {
       t.set_frame_data();
       t.host->ui.press("Dump the game's lights");
       t.draw();
       const host::buffer_range lights{t.game->lights_buffer, 0, 56320};
       // The copy is recorded, then read back from its ring five recordings later.
       for (int n = 0; n < 6 && addon().developer.LightsDumpArmed.load(); ++n)
         diagnostics::DumpLightsIfArmed(t.list, addon().frame.frame_data, lights);
     },
     lights_status, "Could not write all of lights_dump.txt", nullptr, "Saved"},
    {"the device-removal report (only the close fails)", [](FullDiskWriters&) { return std::string("GLMV_dred.txt"); },
     [](FullDiskWriters& t) {
       sim::Device* removed = t.host->create_device();
       sim::CommandQueue* queue = t.host->create_queue(removed);
       sim::Swapchain* swapchain = t.host->create_swapchain(removed, 64, 64);
       removed->remove(static_cast<int32_t>(0x887A0006u));  // DXGI_ERROR_DEVICE_HUNG
       t.host->present(queue, swapchain);
     },
     nullptr, nullptr, "Sunweft: the device-removal report could not be written to ", "report written"},
    {"a shader's dump (only the close fails)",
     [](FullDiskWriters& t) { return t.shader_base(t.spirv_shader()) + ".bin"; },
     [](FullDiskWriters& t) {
       const std::vector<uint8_t> code = t.spirv_shader();
       t.host->set_config("Sunweft", "DumpShaders", t.shader_base(code).substr(15));
       t.device->game_create_shader_pipeline(host::pipeline_subobject_type::compute_shader, code);
     },
     nullptr, nullptr, "could not be written to ", nullptr},
    {"a shader's disassembly (only the close fails)",
     [](FullDiskWriters& t) { return t.shader_base(t.spirv_shader()) + ".txt"; },
     [](FullDiskWriters& t) {
       const std::vector<uint8_t> code = t.spirv_shader();
       t.host->set_config("Sunweft", "DumpShaders", t.shader_base(code).substr(15));
       t.device->game_create_shader_pipeline(host::pipeline_subobject_type::compute_shader, code);
     },
     nullptr, nullptr, "could not be written to ", nullptr},
};

TEST_F(FullDiskWriters, EveryFileTheAddOnWritesIsSaidNotWrittenWithItsName) {
  for (const WriterCase& c : writers) {
    SCOPED_TRACE(c.label);
    host->clear_log();
    const std::string file = c.file(*this);
    fill_disk_at(file);
    c.write(*this);
    draw();  // a status is shown from the frame after it changed

    if (c.status != nullptr) {
      const std::string status = c.status(*this);
      EXPECT_EQ(status, c.status_text);
      const std::string name = file.substr(file.rfind('/') + 1);
      EXPECT_NE(status.find(name), std::string::npos) << "the status names the file";
      EXPECT_NE(host->ui.find(status, "text"), nullptr) << "shown in the overlay";
    }
    if (c.logged_start != nullptr) {
      bool named = false;
      for (const auto& l : host->log()) {
        const size_t at = l.text.find(c.logged_start);
        named = named ||
                (l.level == 2 && at != std::string::npos && l.text.find(addon_dir + file, at) != std::string::npos);
      }
      EXPECT_TRUE(named) << "no warning names " << addon_dir + file;
    }
    if (c.success != nullptr) {
      if (c.status != nullptr) {
        EXPECT_EQ(c.status(*this).find(c.success), std::string::npos) << "said to be written";
      }
      EXPECT_FALSE(host->log_contains(c.success)) << "said to be written";
    }
    EXPECT_EQ(std::filesystem::read_symlink(addon_dir + file), full_device) << "the link was replaced";
    std::filesystem::remove(addon_dir + file);
  }
}

}  // namespace
}  // namespace test
