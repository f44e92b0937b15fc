// The tracking subsystem's process-wide records.
#pragma once

#include "platform/module_local.hpp"
#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace tracking {

struct TrackingModule {
  PipelineRegistry pipelines;           // pipelines and layouts, under its own lock
  DescriptorTrackingState descriptors;  // what all devices' trackers share
  BoundTablesState bound_tables;        // owner of every command list's bound-tables record
};

// The current add-on object's tracking records (the pointer is defined and set by the add-on's root with the add-on
// object, before any handler can run; reaching the record costs one load).
extern SUNWEFT_MODULE_LOCAL TrackingModule* g_tracking;
inline TrackingModule& tracking_state() { return *g_tracking; }

// The pipeline registry's generation (acquire, no lock): it moves whenever an answer a cache holds
// may have become wrong.
inline uint64_t layouts_generation() { return g_tracking->pipelines.generation.load(std::memory_order_acquire); }

}  // namespace tracking
