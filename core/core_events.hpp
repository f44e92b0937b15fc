// The add-on's event table: one row per host event, the parts it calls in their order, each with
// its timing category (core_events.cpp). The one place that wires the modules' handlers to the
// host: modules register nothing.
//
// Contract:
// - register_events registers each row once, in the table's order (the order in which the host
//   first hears of each event), before the overlay; the detach unregisters, one by one, only the
//   rows that hold the descriptor tracking's parts, then the add-on as a whole.
// - event_rows describes the table as data (events, parts, categories, gates), for tests and
//   tools; part_names is one row's parts by name, empty for an event that has no row.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/base_event_rows.hpp"
#include "platform/host_api.hpp"

namespace core {

void register_events();
// The rows holding a part under "descriptors" (the descriptor tracking), unregistered one by one.
void unregister_descriptor_rows();

std::span<const base::RowInfo> event_rows();
std::vector<std::string> part_names(host::event event);

}  // namespace core
