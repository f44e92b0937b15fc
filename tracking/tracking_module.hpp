// The tracking subsystem's process-wide records.
#pragma once

#include "tracking/tracking_pipelines.hpp"
#include "tracking/tracking_descriptors.hpp"

namespace tracking {

struct TrackingModule {
  PipelineRegistry pipelines;       // pipelines and layouts, under its own lock
  DescriptorTrackingState descriptors;  // what all devices' trackers share
};

}  // namespace tracking
