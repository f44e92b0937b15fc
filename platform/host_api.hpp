// The host's add-on interface (ReShade, add-on API 20), as one include.
//
// These are the project's own declarations of the host's published binary interface, split by
// what they declare:
//   host_types.hpp            handles and enumerations
//   host_resources.hpp        resource and view descriptions
//   host_pipelines.hpp        pipeline, layout and descriptor descriptions
//   host_device.hpp           api_object, device, device_object (and the rules of every host object)
//   host_command_list.hpp     command_list
//   host_queue_swapchain.hpp  command_queue, swapchain
//   host_effect_runtime.hpp   effect_runtime
//   host_events.hpp           the events the add-on registers for, with their handler signatures
//   host_exports.hpp          the host module's exports
// The simulated host (sim/) implements the objects; in the game the host does. The slots, layouts
// and values are checked against the host's tables (tests/data) by tests/unit/platform_host_*
// and, as the Windows compiler makes the calls, by tests/windows/windows_host_abi_test.cpp;
// docs/architecture.md says how to follow a new host version.
#pragma once

#include "platform/host_command_list.hpp"
#include "platform/host_device.hpp"
#include "platform/host_effect_runtime.hpp"
#include "platform/host_events.hpp"
#include "platform/host_exports.hpp"
#include "platform/host_pipelines.hpp"
#include "platform/host_queue_swapchain.hpp"
#include "platform/host_resources.hpp"
#include "platform/host_types.hpp"
