// The host module's exported functions (add-on API 20) and the two versions the add-on asks for.
//
// Contract:
// - Every export is a plain C function with the default calling convention, looked up by its
//   name ("ReShade" followed by the name below without "Fn") in the host module.
// - Exports that take a module take the add-on's own module: the host files each registration
//   under the add-on that made it.
// - ReShadeGetConfigValue with a null value asks for the size; `size` is the buffer's capacity
//   going in and the value's length coming out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_effect_runtime.hpp"
#include "platform/host_events.hpp"
#include "platform/host_types.hpp"

namespace host {

inline constexpr uint32_t addon_api_version = 20;
inline constexpr uint32_t imgui_table_version = 19250;

using module_handle = void*;
using overlay_callback = void (*)(effect_runtime* runtime);

using RegisterAddonFn = bool (*)(module_handle addon_module, uint32_t api_version);
using UnregisterAddonFn = void (*)(module_handle addon_module);
using RegisterEventFn = void (*)(event ev, void* handler);
using RegisterEventForAddonFn = void (*)(module_handle addon_module, event ev, void* handler);
using UnregisterEventFn = void (*)(event ev, void* handler);
using UnregisterEventForAddonFn = void (*)(module_handle addon_module, event ev, void* handler);
using RegisterOverlayFn = void (*)(const char* title, overlay_callback callback);  // null title: settings
using RegisterOverlayForAddonFn = void (*)(module_handle addon_module, const char* title, overlay_callback callback);
using UnregisterOverlayFn = void (*)(const char* title, overlay_callback callback);
using UnregisterOverlayForAddonFn = void (*)(module_handle addon_module, const char* title, overlay_callback callback);
using LogMessageFn = void (*)(module_handle addon_module, int32_t level, const char* message);
using GetBasePathFn = void (*)(char* path, size_t* size);
using GetConfigValueFn = bool (*)(module_handle addon_module, effect_runtime* runtime, const char* section,
                                  const char* key, char* value, size_t* size);
using SetConfigValueFn = void (*)(module_handle addon_module, effect_runtime* runtime, const char* section,
                                  const char* key, const char* value);
using SetConfigArrayFn = void (*)(module_handle addon_module, effect_runtime* runtime, const char* section,
                                  const char* key, const char* value, size_t size);
using GetImGuiFunctionTableFn = const void* (*)(uint32_t imgui_version);
using CreateEffectRuntimeFn = bool (*)(device_api api, void* device, void* queue, void* swapchain,
                                       const char* config_path, effect_runtime** out_runtime);
using DestroyEffectRuntimeFn = void (*)(effect_runtime* runtime);
using UpdateAndPresentEffectRuntimeFn = void (*)(effect_runtime* runtime);

}  // namespace host
