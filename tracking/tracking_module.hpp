// The tracking subsystem's process-wide records.
#pragma once

#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace tracking {

struct TrackingModule {
  PipelineRegistry pipelines;           // pipelines and layouts, under its own lock
  DescriptorTrackingState descriptors;  // what all devices' trackers share
  BoundTablesState bound_tables;        // owner of every command list's bound-tables record
};

}  // namespace tracking
