#include "tools/replay/replay_cpu.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace replay {
namespace {

constexpr const char* category_names[base::category_count] = {"light", "capture", "other", "bound tables",
                                                              "descriptors"};

struct EventName {
  host::event event;
  const char* name;
};

// Every event the host has, with its name as the API spells it.
constexpr EventName event_names[] = {
    {host::event::init_device, "init_device"},
    {host::event::destroy_device, "destroy_device"},
    {host::event::init_command_list, "init_command_list"},
    {host::event::destroy_command_list, "destroy_command_list"},
    {host::event::init_swapchain, "init_swapchain"},
    {host::event::init_effect_runtime, "init_effect_runtime"},
    {host::event::destroy_effect_runtime, "destroy_effect_runtime"},
    {host::event::destroy_resource, "destroy_resource"},
    {host::event::init_pipeline, "init_pipeline"},
    {host::event::destroy_pipeline, "destroy_pipeline"},
    {host::event::init_pipeline_layout, "init_pipeline_layout"},
    {host::event::destroy_pipeline_layout, "destroy_pipeline_layout"},
    {host::event::copy_descriptor_tables, "copy_descriptor_tables"},
    {host::event::update_descriptor_tables, "update_descriptor_tables"},
    {host::event::barrier, "barrier"},
    {host::event::begin_render_pass, "begin_render_pass"},
    {host::event::bind_render_targets_and_depth_stencil, "bind_render_targets_and_depth_stencil"},
    {host::event::bind_pipeline, "bind_pipeline"},
    {host::event::bind_viewports, "bind_viewports"},
    {host::event::push_constants, "push_constants"},
    {host::event::push_descriptors, "push_descriptors"},
    {host::event::bind_descriptor_tables, "bind_descriptor_tables"},
    {host::event::draw, "draw"},
    {host::event::draw_indexed, "draw_indexed"},
    {host::event::dispatch, "dispatch"},
    {host::event::draw_or_dispatch_indirect, "draw_or_dispatch_indirect"},
    {host::event::copy_resource, "copy_resource"},
    {host::event::copy_texture_region, "copy_texture_region"},
    {host::event::clear_depth_stencil_view, "clear_depth_stencil_view"},
    {host::event::clear_render_target_view, "clear_render_target_view"},
    {host::event::reset_command_list, "reset_command_list"},
    {host::event::execute_command_list, "execute_command_list"},
    {host::event::present, "present"},
    {host::event::reshade_present, "reshade_present"},
    {host::event::reshade_begin_effects, "reshade_begin_effects"},
    {host::event::reshade_reloaded_effects, "reshade_reloaded_effects"},
    {host::event::dispatch_rays, "dispatch_rays"},
    {host::event::build_acceleration_structure, "build_acceleration_structure"},
    {host::event::create_device, "create_device"},
};

// The add-on's totals now and, given earlier ones and the frames since, its figures of the span,
// through its SunweftHandlerTimes export; false without it.
bool addon_totals(const sim::Host& host, base::TimingTotals* now, const base::TimingTotals* since = nullptr,
                  uint64_t frames = 0, base::TimingResults* figures = nullptr) {
  using TotalsFn = void (*)(base::TimingTotals*, const base::TimingTotals*, uint64_t, base::TimingResults*);
  void* symbol = host.addon_symbol("SunweftHandlerTimes");
  TotalsFn fn = nullptr;
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn == nullptr) return false;
  fn(now, since, frames, figures);
  return true;
}

// The categories whose parts were timed in an event's calls, by name.
std::string category_list(uint32_t bits) {
  std::string out;
  for (int c = 0; c < base::category_count; ++c) {
    if ((bits & (1u << c)) == 0) continue;
    if (!out.empty()) out += ", ";
    out += category_names[c];
  }
  return out.empty() ? "nothing timed" : out;
}

// One line's two figures and how far apart they are.
struct Compared {
  double addon_ms = 0;  // per frame
  double host_ms = 0;   // per frame
  bool agrees() const {
    if (addon_ms == 0.0) return host_ms == 0.0;
    return std::fabs(host_ms - addon_ms) <= cpu_agreement * addon_ms;
  }
  std::string text() const {
    char line[160];
    if (addon_ms == 0.0)
      std::snprintf(line, sizeof(line), "add-on %.4f ms per frame, host %.4f ms per frame", addon_ms, host_ms);
    else
      std::snprintf(line, sizeof(line), "add-on %.4f ms per frame, host %.4f ms per frame (%+.0f %%)", addon_ms,
                    host_ms, (host_ms - addon_ms) / addon_ms * 100.0);
    return line;
  }
};

}  // namespace

void CpuComparison::start() {
  started_ = addon_totals(host_, &addon_from);
  host_from = host_.callback_times.totals();
  frames_ = 0;
}

void CpuComparison::finish() {
  finish_called_ = true;
  finished_ = started_ && frames_ != 0 && addon_totals(host_, &addon_to, &addon_from, frames_, &addon);
  host_to = host_.callback_times.totals();
}

bool CpuComparison::print() const {
  if (!finished_) {
    std::printf("cpu | no figures: the add-on's timing totals could not be read, or no frame was measured\n");
    return false;
  }
  const double frames = static_cast<double>(frames_);
  auto host_ms = [&](const sim::CallSums& span) { return static_cast<double>(span.host_ns) / 1e6 / frames; };
  auto per_frame = [&](uint64_t n) { return static_cast<double>(n) / frames; };
  // The add-on's ticks in a set of calls, at the span's milliseconds per tick.
  const double stamp_elapsed = static_cast<double>(addon_to.stamp - addon_from.stamp);
  const double ms_per_tick = stamp_elapsed == 0.0 || addon_to.perf_frequency == 0
                                 ? 0.0
                                 : static_cast<double>(addon_to.perf_counter - addon_from.perf_counter) * 1000.0 /
                                       static_cast<double>(addon_to.perf_frequency) / stamp_elapsed;
  auto addon_ms = [&](const sim::CallSums& span) {
    return ms_per_tick * static_cast<double>(span.addon_ticks) / frames;
  };

  for (const EventName& e : event_names) {
    const auto i = static_cast<size_t>(e.event);
    const sim::CallSums span = host_to.events[i] - host_from.events[i];
    if (span.calls == 0) continue;
    std::printf(
        "cpu | host, %s: %.4f ms per frame (the add-on's stamps %.4f), %.1f calls per frame, parts timed in %s%s\n",
        e.name, host_ms(span), addon_ms(span), per_frame(span.calls),
        category_list(host_to.event_categories[i]).c_str(), span.shared != 0 ? " (in the same call)" : "");
  }
  std::printf(
      "cpu | the add-on's handlers over the last %llu frames, by its own stamps as they read (the timer's own reads "
      "within them) and by the host's clock around the same calls (less the host's own cost of timing a call, %llu "
      "ns; a call of several categories divided between them as the add-on's stamps divided it)\n",
      static_cast<unsigned long long>(frames_), static_cast<unsigned long long>(host_to.timing_cost_ns));
  bool agree = true;
  std::string apart;
  auto verdict = [&](const Compared& c, const char* name) {
    if (c.agrees()) return;
    agree = false;
    apart += apart.empty() ? name : std::string(", ") + name;
  };
  Compared total;
  for (int c = 0; c < base::category_count; ++c) {
    const sim::CallSums span =
        host_to.categories[static_cast<size_t>(c)] - host_from.categories[static_cast<size_t>(c)];
    const Compared figures{addon.measured_ms_per_frame[c], host_ms(span)};
    total.addon_ms += figures.addon_ms;
    std::printf("cpu | %s: %s, in %.1f calls per frame (%.1f of them with other categories' parts)\n",
                category_names[c], figures.text().c_str(), per_frame(span.calls), per_frame(span.shared));
    verdict(figures, category_names[c]);
  }
  sim::CallSums all;
  for (size_t e = 0; e < sim::callback_event_kinds; ++e) {
    const sim::CallSums span = host_to.events[e] - host_from.events[e];
    all.calls += span.calls;
    all.host_ns += span.host_ns;
  }
  total.host_ms = host_ms(all);
  const sim::CallSums untimed = host_to.untimed - host_from.untimed;
  if (untimed.calls != 0)
    std::printf(
        "cpu | calls in which the add-on timed nothing (its timing off): %.1f per frame, host %.4f ms per frame\n",
        per_frame(untimed.calls), host_ms(untimed));
  std::printf("cpu | total: %s, %.0f calls per frame (the add-on's %.0f timed parts per frame)\n", total.text().c_str(),
              per_frame(all.calls), addon.calls_per_frame);
  verdict(total, "total");
  // What the Details line shows of the same span: each call's figure less the tick overhead.
  std::string details;
  for (int c = 0; c < base::category_count; ++c) {
    char part[64];
    std::snprintf(part, sizeof(part), "%s%s %.4f", c == 0 ? "" : ", ", category_names[c], addon.ms_per_frame[c]);
    details += part;
  }
  std::printf("cpu | the Details line's figures, %llu ticks taken off each call: %s ms per frame\n",
              static_cast<unsigned long long>(addon_to.tick_overhead), details.c_str());
  if (agree)
    std::printf("cpu | verdict: the add-on's and the host's figures agree within %.0f %% in every line\n",
                cpu_agreement * 100);
  else
    std::printf("cpu | verdict: the add-on's and the host's figures differ by more than %.0f %% in: %s\n",
                cpu_agreement * 100, apart.c_str());
  return agree;
}

}  // namespace replay
