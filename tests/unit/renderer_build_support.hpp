// The shader build's test fixture: the linked add-on attached to the simulated host, a Direct3D 12
// device, and override files written beside the add-on with chosen last-write times.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "renderer/renderer_build.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "support/addon_fixture.hpp"

namespace test {

using Pipelines = std::array<host::pipeline, 4>;  // scatter, composite, copy-globals, pick-lights

class RendererBuildTest : public AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    ASSERT_TRUE(attach());
    device = host->create_device(host::device_api::d3d12);
  }

  // A present's build, waited for (it runs on the add-on's own thread).
  void build(uint64_t frequency = 0) {
    renderer::BuildShaders(device, frequency);
    renderer::finish_shader_build();
  }
  std::string status() const { return renderer::renderer_status().c_str(); }
  Pipelines pipelines() const {
    renderer::Renderer& r = addon().renderer;
    std::lock_guard<std::mutex> guard(r.lock);
    return {r.scatter_pipeline, r.composite_pipeline, r.copy_globals_pipeline, r.pick_lights_pipeline};
  }
  bool all_exist(const Pipelines& p) const {
    for (host::pipeline x : p)
      if (x.handle == 0 || !device->pipeline_exists(x)) return false;
    return true;
  }
  bool none_exist(const Pipelines& p) const {
    for (host::pipeline x : p)
      if (x.handle != 0 && device->pipeline_exists(x)) return false;
    return true;
  }
  size_t log_lines_containing(const std::string& part, int level) const {
    size_t n = 0;
    for (const auto& l : host->log())
      if (l.level == level && l.text.find(part) != std::string::npos) ++n;
    return n;
  }

  // The override file in the subfolder ("sub") or the add-on's folder ("folder"), written with
  // a last-write time `seconds` after a fixed base, so two saves never share a time by chance.
  std::string path_of(const std::string& where) const {
    return where == "sub" ? addon_dir + "Sunweft/Sunweft.hlsl" : addon_dir + "Sunweft.hlsl";
  }
  void save(const std::string& where, const std::string& text, int seconds) {
    if (where == "sub") std::filesystem::create_directories(addon_dir + "Sunweft");
    write_text_file(path_of(where), text);
    touch(where, seconds);
  }
  void touch(const std::string& where, int seconds) {
    std::filesystem::last_write_time(path_of(where), base_time + std::chrono::seconds(seconds));
  }

  static std::string program() { return renderer::embedded_source; }
  // The program with an error on a line of its own, line 3.
  static std::string broken_program() {
    std::string p = program();
    size_t second_line_end = p.find('\n', p.find('\n') + 1);
    return p.substr(0, second_line_end + 1) + "float4 Broken = ;\n" + p.substr(second_line_end + 1);
  }

  sim::Device* device = nullptr;
  const std::filesystem::file_time_type base_time =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
};

}  // namespace test
