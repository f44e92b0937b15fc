// The add-on object: every process-wide record of every module, created at attach. Tests start
// from a fresh one with addon_reset().
//
// Pitfall: handlers reach the records through addon(); the pointer is set before any handler is
// registered and never changes while the host can call in.
#pragma once

#include "base/base_state.hpp"
#include "capture/capture_state.hpp"
#include "core/core_state.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "frame/frame_module.hpp"
#include "platform/module_local.hpp"
#include "renderer/renderer_state.hpp"
#include "settings/settings_model.hpp"
#include "settings/ui/settings_ui_details.hpp"
#include "tracking/tracking_module.hpp"

struct Addon {
  base::BaseState base;                   // host services, the UI table, handler timing
  core::CoreState core;                   // the core's counters
  settings::Settings settings;            // the user's settings (no lock; each field atomic)
  settings::DetailsState details;         // the Details section's lines and report copy (overlay thread only)
  tracking::TrackingModule tracking;      // pipelines, layouts, descriptor trackers, bound tables
  frame::FrameModule frame;               // the game-frame analysis
  renderer::Renderer renderer;            // the light's GPU side
  diagnostics::DeveloperState developer;  // the developer tools' dumps and shadow-debug controls (see its header)
  diagnostics::DredState dred;            // the device-removal watch and report
  capture::CaptureModule capture;         // the frame capture (see its header for locks)
};

namespace core {
extern SUNWEFT_MODULE_LOCAL Addon*
    g_addon;  // the current add-on object; set at attach (or by tests) before any handler runs
}

inline Addon& addon() { return *core::g_addon; }

// Replaces the current add-on object with a fresh one (the old one is kept alive until the next
// reset, so handlers still running on other threads never see freed memory).
Addon& addon_reset();
