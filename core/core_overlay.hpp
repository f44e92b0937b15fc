// The add-on's one overlay callback: version line, settings tab, developer tools.
#pragma once

#include "platform/host_api.hpp"

namespace core {

void on_overlay(host::effect_runtime* runtime);

}  // namespace core
