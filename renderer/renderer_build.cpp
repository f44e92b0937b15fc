#include "renderer/renderer_build.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_host.hpp"
#include "base/base_not_running.hpp"
#include "base/base_state.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {
namespace {

constexpr int entry_count = 4;
// Compiled in this order; the pipelines are installed in the same order.
constexpr const char* entry_points[entry_count] = {"CSScatter", "CSComposite", "CSCopyGlobals", "CSPickLights"};
constexpr const char* source_name = "Sunweft.hlsl";  // the compiler's messages begin with it
constexpr const char* compile_target = "cs_5_1";
// For a compiler that does not know cs_5_1 (an old copy, Wine's): the program keeps to register
// space 0, and cs_5_0 bytecode of that runs on Direct3D 12 as well.
constexpr const char* fallback_target = "cs_5_0";
constexpr uint32_t compile_flags = 0x8000;  // optimization level 3

// The installed pipelines, in the order of `entry_points`.
void installed_pipelines_renderer_locked(Renderer& r, host::pipeline* (&out)[entry_count]) {
  out[0] = &r.scatter_pipeline;
  out[1] = &r.composite_pipeline;
  out[2] = &r.copy_globals_pipeline;
  out[3] = &r.pick_lights_pipeline;
}

// Destroys what was retired more than `retire_builds` builds ago, keeping the order of the rest.
void destroy_retired_renderer_locked(Renderer& r, host::device* device) {
  size_t kept = 0;
  for (size_t i = 0; i < r.retired_textures.size(); ++i) {
    RetiredTexture t = r.retired_textures[i];
    if (r.build_count - t.tag > retire_builds) {
      if (t.srv.handle != 0) device->destroy_resource_view(t.srv);
      if (t.uav.handle != 0) device->destroy_resource_view(t.uav);
      if (t.texture.handle != 0) device->destroy_resource(t.texture);
    } else {
      r.retired_textures[kept++] = t;
    }
  }
  r.retired_textures.resize(kept);

  kept = 0;
  for (size_t i = 0; i < r.retired_pipelines.size(); ++i) {
    RetiredPipeline p = r.retired_pipelines[i];
    if (r.build_count - p.tag > retire_builds) {
      if (p.pipeline.handle != 0) device->destroy_pipeline(p.pipeline);
    } else {
      r.retired_pipelines[kept++] = p;
    }
  }
  r.retired_pipelines.resize(kept);
}

// The layout's seven pushed parameters, then the static sampler s0 (`PointClamp` in the program:
// the nearest texel, coordinates clamped to the edges), which the host builds into the layout
// itself (in Direct3D 12 a static sampler of the root signature), so nothing is ever pushed to it.
// Pitfall: the parameter's ranges and sampler are read by the host through pointers, in its
// binary layout (descriptor_range_with_static_samplers, sampler_desc): they live on this stack
// for the call only, which the host copies.
bool create_light_layout(host::device* device, host::pipeline_layout* out) {
  struct Row {
    uint32_t reg, count;
    host::descriptor_type type;
  };
  using T = host::descriptor_type;
  constexpr uint32_t pushed_count = param_samplers;
  const Row rows[pushed_count] = {
      {0, 1, T::constant_buffer},               // b0 Constants
      {0, 8, T::shader_resource_view},          // t0..t7 DepthTex .. TerrainShadowTex
      {0, 2, T::unordered_access_view},         // u0, u1 Output, AccumOut
      {1, 1, T::constant_buffer},               // b1 GameGlobals
      {2, 1, T::buffer_unordered_access_view},  // u2 GlobalsOut
      {3, 1, T::unordered_access_view},         // u3 GlowOut
      {2, 1, T::constant_buffer},               // b2 GameTerrainRows
  };
  host::pipeline_layout_param params[light_param_count];
  for (uint32_t i = 0; i < pushed_count; ++i) {
    params[i].type = host::pipeline_layout_param_type::push_descriptors;
    host::descriptor_range& range = params[i].push_descriptors;
    range.binding = 0;
    range.dx_register_index = rows[i].reg;
    range.dx_register_space = 0;
    range.count = rows[i].count;
    range.visibility = host::stage::compute;
    range.array_size = 1;
    range.type = rows[i].type;
  }
  host::sampler_desc point_clamp;
  point_clamp.filter = host::filter_mode::min_mag_mip_point;
  point_clamp.address_u = point_clamp.address_v = point_clamp.address_w = host::texture_address_mode::clamp;
  point_clamp.max_lod = 0.0f;  // the textures it reads have one level
  host::descriptor_range_with_static_samplers sampler_range;
  sampler_range.range = {0, 0, 0, 1, host::stage::compute, 1, T::sampler};
  sampler_range.static_samplers = &point_clamp;
  host::pipeline_layout_param& samplers = params[param_samplers];
  samplers.type = host::pipeline_layout_param_type::push_descriptors_with_static_samplers;
  samplers.descriptor_table_with_static_samplers = {1, &sampler_range};
  host::pipeline_layout layout;
  if (!device->create_pipeline_layout(light_param_count, params, &layout) || layout.handle == 0) return false;
  *out = layout;
  return true;
}

constexpr int composite_entry = 1;  // CSComposite reads the game's image through its unordered-access view

// Creates the four pipelines from the compiled code, the composite's only when `typed_loads`
// (it is left none otherwise); on any failure destroys those made here.
bool create_pipelines(host::device* device, host::pipeline_layout layout,
                      const shader_compiler::compile_output (&code)[entry_count], bool typed_loads,
                      host::pipeline (&made)[entry_count]) {
  for (int i = 0; i < entry_count; ++i) {
    if (i == composite_entry && !typed_loads) continue;
    host::shader_desc shader;
    shader.code = code[i].code.data();
    shader.code_size = code[i].code.size();
    shader.entry_point = nullptr;
    host::pipeline_subobject subobject;
    subobject.type = host::pipeline_subobject_type::compute_shader;
    subobject.count = 1;
    subobject.data = &shader;
    if (!device->create_pipeline(layout, 1, &subobject, &made[i]) || made[i].handle == 0) {
      for (int j = 0; j < i; ++j)
        if (made[j].handle != 0) device->destroy_pipeline(made[j]);
      for (auto& p : made) p = {};
      return false;
    }
  }
  return true;
}

// The compiler's messages without the line end they close with.
std::string_view trimmed(const std::string& messages) {
  std::string_view v(messages);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
  return v;
}

// The compiler as Details names it: its file and version, and the target it compiled for when
// it did not know the first. Loads the compiler when it is not loaded yet: no lock is held.
StatusText compiler_description_text(bool fell_back) {
  const shader_compiler::compiler_description d = shader_compiler::describe_compiler();
  const char* version = d.version.empty() ? "version not known" : d.version.c_str();
  StatusText text;
  if (!d.loaded) {
    text.format("%s could not be loaded", d.file.c_str());
  } else if (fell_back) {
    text.format("%s, %s; it does not know %s: the program is compiled for %s", d.file.c_str(), version, compile_target,
                fallback_target);
  } else {
    text.format("%s, %s", d.file.c_str(), version);
  }
  return text;
}

void report_compile_error_renderer_locked(Renderer& r, std::string_view messages) {
  const char* format = base::not_running(base::NotRunning::shader_error);
  const std::string text(messages);
  const int length = std::snprintf(nullptr, 0, format, text.c_str());
  std::string line(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
  std::snprintf(line.data(), line.size() + 1, format, text.c_str());
  r.status.set(line.c_str());  // cut to the status's capacity
  base::log(1, line.c_str());  // the log keeps the whole text
}

}  // namespace

void form_shader_source_path() {
  std::string folder = os::folder_of(os::module_file_name(base::base_state().addon_module));
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  if (folder.empty()) {  // our own file is not known: look for no file at all
    r.override_path.clear();
    r.folder_override_path.clear();
    return;
  }
  r.override_path = folder + "Sunweft" + os::path_separator() + "Sunweft.hlsl";
  r.folder_override_path = folder + "Sunweft.hlsl";
}

namespace {

// What the compile of the four entry points gave.
struct Compiled {
  shader_compiler::compile_output code[entry_count];
  bool ok = false;         // every entry point produced code
  bool has_kept = false;   // a compile produced messages
  std::string kept;        // the messages of the last compile that produced any
  bool fell_back = false;  // the compiler did not know cs_5_1: compiled for cs_5_0
};

// Chooses the source (steps of the file's last-write time and the embedded source's rule); false
// when nothing has changed. The override file's time is recorded here, before it is compiled, so
// a file that fails is not compiled again until it is saved again.
bool choose_source_renderer_locked(Renderer& r, ShaderBuildJob* job) {
  // The override file: the subfolder's first, then the add-on's folder.
  uint64_t write_time = 0;
  const std::string* found = nullptr;
  if (!r.override_path.empty() && os::file_last_write_time(r.override_path, &write_time)) {
    found = &r.override_path;
  } else if (!r.folder_override_path.empty() && os::file_last_write_time(r.folder_override_path, &write_time)) {
    found = &r.folder_override_path;
  }
  if (found != nullptr) {
    // Compiled once per saved version, whether that build succeeded or not.
    if (r.override_read && write_time == r.override_write_time) return false;
    r.override_write_time = write_time;
    r.override_read = true;
    job->path = *found;
    return true;
  }
  if (r.built_from_embedded_source && r.scatter_pipeline.handle != 0) return false;
  r.override_write_time = 0;
  r.override_read = false;
  job->path.clear();
  return true;
}

// The four entry points in order; the first failure ends the compile with its own messages. A
// compiler that does not know cs_5_1 compiles that entry point again and the rest for cs_5_0;
// what it said of cs_5_1 is not kept.
void compile_program(const char* source, size_t source_size, Compiled* out) {
  const char* target = compile_target;
  for (int i = 0; i < entry_count; ++i) {
    shader_compiler::compile_output& code = out->code[i];
    shader_compiler::compile(source, source_size, source_name, entry_points[i], target, compile_flags, &code);
    if (code.target_refused && target == compile_target) {
      target = fallback_target;
      shader_compiler::compile(source, source_size, source_name, entry_points[i], target, compile_flags, &code);
    }
    if (code.has_messages) {
      out->kept = code.messages;
      out->has_kept = true;
    }
    out->fell_back = target == fallback_target;
    if (!code.ok || code.code.empty()) return;
  }
  out->ok = true;
}

// A device that refuses the layout or a pipeline may not refuse them again. With pipelines
// installed the light goes on with them and the override waits for its next save; with none
// (after the effect runtime's end) the light would stay off until then, so the override is
// built again at the next present, as the embedded source is (a failed compile never is).
void report_creation_failure_renderer_locked(Renderer& r) {
  r.status.set(base::not_running(base::NotRunning::pipelines_refused));
  if (r.scatter_pipeline.handle == 0) r.override_read = false;
}

// Installs the four pipelines made, retiring those they replace, and writes the status.
void install_renderer_locked(Renderer& r, const host::pipeline (&made)[entry_count], bool from_embedded,
                             bool typed_loads, const Compiled& compiled) {
  host::pipeline* installed[entry_count];
  installed_pipelines_renderer_locked(r, installed);
  for (int i = 0; i < entry_count; ++i) {
    if (installed[i]->handle != 0) r.retired_pipelines.push_back({r.build_count, *installed[i]});
    *installed[i] = made[i];
  }
  r.built_from_embedded_source = from_embedded;
  if (!typed_loads) {
    r.status.set(base::not_running(base::NotRunning::no_typed_image_loads));
    return;
  }
  std::string_view messages = compiled.has_kept ? trimmed(compiled.kept) : std::string_view();
  r.status.format("Shaders compiled%s.%s%.*s", from_embedded ? " (built into the add-on)" : "",
                  messages.empty() ? "" : " Warnings: ", static_cast<int>(messages.size()), messages.data());
}

// One build, from the file's read to the install, on the build's worker (or, when no thread
// could be started, on the present thread). Nothing of the renderer's state is touched without
// the renderer lock: the job is copied out under it, and the outcome goes in under it in one
// step that also clears `building`, so a release waiting for the build finds it installed.
void run_build(void* context) {
  Renderer& r = *static_cast<Renderer*>(context);
  ShaderBuildJob job;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    job = r.build_job;
  }

  const bool from_embedded = job.path.empty();
  std::vector<char> file_text;
  const char* source = embedded_source;
  size_t source_size = std::strlen(embedded_source);
  if (!from_embedded) {
    if (!os::read_file(job.path, &file_text)) file_text.clear();  // an unreadable file compiles as empty
    source = file_text.empty() ? "" : file_text.data();
    source_size = file_text.size();
  }
  Compiled compiled;
  compile_program(source, source_size, &compiled);
  const StatusText compiler = compiler_description_text(compiled.fell_back);

  // The composite pass reads the game's RGBA16F image through its unordered-access view: its
  // pipeline cannot be made on a device without typed loads of that format.
  bool typed_loads = true;
  host::pipeline_layout layout = job.layout;
  const bool new_layout = layout.handle == 0;
  host::pipeline made[entry_count] = {};
  bool layout_made = false, pipelines_made = false;
  if (compiled.ok) {
    d3d12_native::typed_uav_load_additional_formats(job.device, &typed_loads);  // unknown: taken as there
    layout_made = !new_layout || create_light_layout(job.device, &layout);
    pipelines_made = layout_made && create_pipelines(job.device, layout, compiled.code, typed_loads, made);
  }

  std::lock_guard<std::mutex> guard(r.lock);
  r.compiler_text = compiler;
  if (!compiled.ok) {
    report_compile_error_renderer_locked(r, trimmed(compiled.kept));
  } else {
    if (new_layout && layout_made) r.light_layout = layout;  // made once, kept across rebuilds
    if (pipelines_made)
      install_renderer_locked(r, made, from_embedded, typed_loads, compiled);
    else
      report_creation_failure_renderer_locked(r);
  }
  r.building = false;
  r.build_ended.notify_all();
}

}  // namespace

void BuildShaders(host::device* device, uint64_t timestamp_frequency) {
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return;
  Renderer& r = renderer_state();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    ++r.build_count;
    if (timestamp_frequency != 0) r.timestamp_frequency = timestamp_frequency;
    destroy_retired_renderer_locked(r, device);
    // One build at a time: a present that finds one under way leaves the program to it (a file
    // saved meanwhile has a newer time, which a present after the install sees).
    if (r.building) return;
    ShaderBuildJob job;
    if (!choose_source_renderer_locked(r, &job)) return;
    job.device = device;
    job.layout = r.light_layout;
    r.build_job = std::move(job);
    r.building = true;
    // The last build's worker cleared `building` under this lock as the last thing it did, so
    // this join waits only for it to return, never for this lock.
    os::join_worker(r.build_worker.exchange(nullptr));
    os::worker_thread* worker = os::start_worker(&run_build, &r);
    if (worker != nullptr) {
      r.build_worker.store(worker);
      return;
    }
  }
  run_build(&r);  // no thread could be started: the build runs here, the present waits for it
}

void finish_shader_build() { os::join_worker(renderer_state().build_worker.exchange(nullptr)); }

void wait_for_build_on(host::device* device) {
  if (device == nullptr) return;
  Renderer& r = renderer_state();
  std::unique_lock<std::mutex> guard(r.lock);
  r.build_ended.wait(guard, [&] { return !r.building || r.build_job.device != device; });
}

StatusText renderer_status() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.status;
}

StatusText compiler_text() {
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.compiler_text;
}

void forget_built_source_renderer_locked() {
  Renderer& r = renderer_state();
  r.override_write_time = 0;
  r.override_read = false;
  r.built_from_embedded_source = false;
}

}  // namespace renderer
