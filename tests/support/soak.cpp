#include "support/soak.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/core_addon.hpp"
#include "platform/shader_compiler.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "sim/game/sim_game.hpp"
#include "sim/host/sim_failures.hpp"

#ifndef _WIN32
#include <shaderc/shaderc.h>
#endif

namespace test {
namespace {

#if defined(__SANITIZE_THREAD__)
std::atomic<uint64_t> g_tsan_reports{0};  // counted by ThreadSanitizer's report hook below
#endif

constexpr size_t errors_kept = 20;
constexpr uint64_t light_missing_most = 40;  // frames in a row without the light while it should be there
constexpr uint64_t recovery_most = 100;      // frames the light may take to come back once the host works again

// The add-on's shader compiles refused as the host refuses its other calls.
bool refuse_compile(void* host) { return static_cast<sim::Host*>(host)->failures.refuse(sim::Refusable::compile); }

// A status that says something failed (what the light's absence must come with while the host
// refuses calls).
bool names_a_failure(const std::string& status) {
  return status.rfind("Could not", 0) == 0 || status.rfind("Shader error", 0) == 0;
}

// What the soak does at which frame (prime periods, so the events meet in ever new orders).
struct Periods {
  uint64_t settings, build, resize, runtime, camera;
};
constexpr Periods usual_periods{97, 499, 661, 997, 251};
constexpr Periods brisk_periods{11, 101, 113, 149, 97};

struct Resolution {
  uint32_t render_width, render_height, image_width, image_height;
};
constexpr Resolution resolutions[2] = {{320, 180, 480, 270}, {288, 162, 400, 225}};

class Soak {
 public:
  Soak(sim::Host& host, const std::string& addon_dir, const SoakOptions& options)
      : host_(host), addon_dir_(addon_dir), options_(options), every_(options.brisk ? brisk_periods : usual_periods) {}

  SoakResult run() {
    sim::GameOptions o;
    o.scene = true;
    o.threads = options_.threads;
    o.render_width = resolutions[0].render_width;
    o.render_height = resolutions[0].render_height;
    o.image_width = resolutions[0].image_width;
    o.image_height = resolutions[0].image_height;
    o.shadow_width = 1024;
    // The builds run across frames as in the game, not waited for at each present.
    host_.after_present = nullptr;
    sim::Game game(host_, o);
    game_ = &game;
    game_objects_ = live_objects();
    addon().settings.Enabled = true;
    if (failing()) {
      host_.failures.start(options_.failure_rate, options_.seed);
      shader_compiler::install_compile_refusal(&refuse_compile, &host_);
    }

    for (uint64_t f = 1; f <= options_.frames; ++f) {
      play_events(f);
      game.play_frame();
      ++result_.frames;
      check_frame(f);
      if (options_.progress && f % 1000 == 0) options_.progress(f);
    }
    finish();
    game_ = nullptr;
    return result_;
  }

 private:
  void error(const std::string& text) {
    ++result_.errors_seen;
    if (result_.errors.size() < errors_kept) result_.errors.push_back(text);
  }
  std::string at(uint64_t f) const { return "frame " + std::to_string(f) + ": "; }
  bool failing() const { return options_.failure_rate != 0; }
  std::string light_status() const {
    std::lock_guard<std::mutex> g(addon().frame.injection.lock);
    return addon().frame.injection.light_status.c_str();
  }
  bool light_went_in() const {
    for (const sim::Command& c : game_->lists.back()->commands())
      if (c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light") return true;
    return false;
  }

  // ---- The events ----
  void play_events(uint64_t f) {
    if (f % every_.settings == 0) change_settings(f / every_.settings);
    if (f % every_.build == 0) save_program(f);
    if (f % every_.resize == 0) {
      const Resolution& r = resolutions[(f / every_.resize) % 2];
      game_->resize(r.render_width, r.render_height, r.image_width, r.image_height);
      ++result_.resizes;
      missing_ = 0;
    }
    if (f % every_.runtime == 0) {
      end_runtime();
      game_->runtime = host_.create_effect_runtime(game_->device, game_->queue, game_->options.image_width,
                                                   game_->options.image_height);
      ++result_.runtimes;
      missing_ = 0;
    }
    if (f % every_.camera == 0) game_->yaw += 0.05f;  // a new view for the scene to render now and then
  }

  // One step through the settings a player changes: the switch itself, and the values the
  // light's passes and constants are made from.
  void change_settings(uint64_t step) {
    settings::Settings& s = addon().settings;
    ++result_.settings_changes;
    missing_ = 0;
    if (!s.Enabled) {  // switched off for one period only
      s.Enabled = true;
      return;
    }
    switch (step % 8) {
      case 0:
        s.Enabled = !s.Enabled;
        break;
      case 1:
        s.LightResolution = s.LightResolution == 2 ? 4 : 2;
        break;
      case 2:
        s.Steps = s.Steps == 32 ? 64 : 32;
        break;
      case 3:
        s.FireGlow = s.FireGlow > 0.0f ? 0.0f : 0.5f;
        break;
      case 4:
        s.FollowWeather = !s.FollowWeather;
        break;
      case 5:
        s.Dust = s.Dust > 0.0f ? 0.0f : 0.5f;
        break;
      case 6:
        s.ShowCascades = !s.ShowCascades;
        break;
      default:
        s.DimBehind = !s.DimBehind;
        break;
    }
  }

  // The program saved again beside the add-on, as a developer saves it: built at the next present.
  void save_program(uint64_t f) {
    const std::string path = addon_dir_ + "Sunweft.hlsl";
    {
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) {
        error(at(f) + "the program could not be saved");
        return;
      }
      std::fputs(renderer::embedded_source, file);
      std::fprintf(file, "\n// saved at frame %llu\n", static_cast<unsigned long long>(f));
      std::fclose(file);
    }
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(f);
    std::error_code ec;
    std::filesystem::last_write_time(path, when, ec);
    ++result_.builds;
    missing_ = 0;
  }

  // The effect runtime destroyed, and its back buffer with it (the simulated host leaves that to
  // its owner).
  void end_runtime() {
    host::resource back;
    game_->runtime->get_back_buffer(&back, 0);
    host_.destroy_effect_runtime(game_->runtime);
    game_->runtime = nullptr;
    game_->device->destroy_resource(back);
  }

  // ---- The checks ----
  // What the game would trip over: a command of its skipped, its state changed.
  void check_game_lists(uint64_t f) {
    for (size_t i = 0; i < game_->lists.size(); ++i) {
      sim::CommandList* l = game_->lists[i];
      if (l->skipped_game_commands() != skipped_[i]) {
        skipped_[i] = l->skipped_game_commands();
        error(at(f) + "a game command was skipped on list " + std::to_string(i));
      }
      for (const std::string& fault : l->game_state_faults())
        error(at(f) + "list " + std::to_string(i) + " left the game's state changed: " + fault);
    }
    // The simulated lists refuse a dispatch of the light's with a parameter of its layout not set.
    const std::vector<std::string> refused = host_.dispatch_faults();
    for (; refused_seen_ < refused.size(); ++refused_seen_) error(at(f) + refused[refused_seen_]);
  }

  void check_frame(uint64_t f) {
    check_game_lists(f);
    const bool light = light_went_in();
    if (light) ++result_.light_frames;
    // The program is built on the add-on's own thread while the frames go on; without pipelines
    // (the first build, or after the effect runtime's end) the light waits for that build, which
    // takes seconds here, far more frames than a game's: the soak waits for it before the next.
    if (!light && addon().settings.Enabled) renderer::finish_shader_build();
    if (light || !addon().settings.Enabled) {
      missing_ = 0;
    } else if (++missing_ == light_missing_most) {
      const std::string status = light_status();
      const std::string renderer_status = renderer::renderer_status().c_str();
      // While the host refuses calls, the light may be out: then a status must say what failed.
      if (!failing() || (!names_a_failure(status) && !names_a_failure(renderer_status)))
        error(at(f) + "no light for " + std::to_string(light_missing_most) + " frames while it is on (light status \"" +
              status + "\", renderer status \"" + renderer_status + "\")");
    }
    if (f % 100 == 0) check_log(f);
  }

  // No error logged, but a compile the host refused (its own words, as the build reports them).
  void check_log(uint64_t f) {
    for (const sim::LogLine& l : host_.log())
      if (l.level == 1 && !(failing() && l.text.find(shader_compiler::refused_compile_message) != std::string::npos))
        error(at(f) + "error logged: " + l.text);
    host_.clear_log();
  }

  // Once the host works again: the program saved again (an override whose compile was refused
  // waits for its next save), and the light back within recovery_most frames.
  void recover() {
    host_.failures.stop();
    shader_compiler::install_compile_refusal(nullptr, nullptr);
    result_.failures_injected = host_.failures.injected();
    for (size_t k = 0; k < sim::refusable_kinds; ++k) {
      const auto kind = static_cast<sim::Refusable>(k);
      if (host_.failures.injected(kind) == 0) continue;
      if (!result_.failures_by_kind.empty()) result_.failures_by_kind += ", ";
      result_.failures_by_kind += std::to_string(host_.failures.injected(kind)) + " " + sim::refusable_name(kind);
    }
    addon().settings.Enabled = true;
    save_program(options_.frames + 1);
    for (uint64_t n = 1; n <= recovery_most; ++n) {
      game_->play_frame();
      check_game_lists(options_.frames + n);
      if (light_went_in()) {
        result_.recovery_frames = n;
        return;
      }
      renderer::finish_shader_build();  // as check_frame waits
    }
    error("at the end: no light " + std::to_string(recovery_most) +
          " frames after the host worked again (light status \"" + light_status() + "\", renderer status \"" +
          renderer::renderer_status().c_str() + "\")");
  }

  struct Live {
    size_t resources, views, pipelines, layouts, timestamp_heaps;
    bool operator==(const Live&) const = default;
  };
  Live live_objects() const {
    const sim::Device* d = game_->device;
    return {d->live_resources(), d->live_views(), d->live_pipelines(), d->live_layouts(), d->live_timestamp_heaps()};
  }
  static std::string text(const Live& l) {
    return std::to_string(l.resources) + " resources, " + std::to_string(l.views) + " views, " +
           std::to_string(l.pipelines) + " pipelines, " + std::to_string(l.layouts) + " layouts, " +
           std::to_string(l.timestamp_heaps) + " timestamp heaps";
  }

  // At the end: the program built (and running), and with the effect runtime gone nothing of the add-on's left
  // on the device.
  void finish() {
    if (failing()) recover();
    const std::string status = renderer::renderer_status().c_str();
    if (status.rfind("Running", 0) != 0 && status.rfind("Shaders compiled", 0) != 0)
      error("at the end: renderer status \"" + status + "\"");
    if (result_.light_frames == 0) error("at the end: the light never went in");
    check_log(result_.frames);
    end_runtime();
    // The game's own objects differ from the start's only by what the resizes made anew: the
    // same kinds and counts, less the first effect runtime's back buffer.
    Live now = live_objects();
    ++now.resources;
    if (!(now == game_objects_))
      error("after the effect runtime's end the device holds " + text(now) + ", the game alone " + text(game_objects_));
  }

  sim::Host& host_;
  const std::string addon_dir_;
  const SoakOptions options_;
  const Periods every_;
  sim::Game* game_ = nullptr;
  SoakResult result_;
  Live game_objects_{};
  uint64_t missing_ = 0;       // frames in a row without the light while it is on
  size_t refused_seen_ = 0;    // the host's refused dispatches already reported
  uint64_t skipped_[16] = {};  // skipped game commands seen so far, per list
};

}  // namespace

SoakResult run_soak(sim::Host& host, const std::string& addon_dir, const SoakOptions& options) {
  SoakOptions o = options;
  if (o.threads == 0 || o.threads > 8) o.threads = 8;
#ifndef _WIN32
  // The system's HLSL compiler sets its built-in tables up again for every compile unless a
  // compiler object lives meanwhile: one kept for the soak's length makes its builds quick.
  shaderc_compiler_t kept = shaderc_compiler_initialize();
#endif
  SoakResult r = Soak(host, addon_dir, o).run();
#ifndef _WIN32
  if (kept != nullptr) shaderc_compiler_release(kept);
#endif
  return r;
}

uint64_t soak_tsan_reports() {
#if defined(__SANITIZE_THREAD__)
  return g_tsan_reports.load();
#else
  return 0;
#endif
}

}  // namespace test

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer calls this for each report it prints.
extern "C" void __tsan_on_report(void*) { test::g_tsan_reports.fetch_add(1); }
#endif
