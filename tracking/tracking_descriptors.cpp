#include "tracking/tracking_descriptors.hpp"

namespace tracking {

void register_descriptor_tracking() {}
void unregister_descriptor_tracking() {}
DescriptorTracker* tracker_of(host::device*) { return nullptr; }
host::buffer_range descriptor_buffer_range(DescriptorTracker*, host::descriptor_heap, uint32_t) { return {}; }
host::resource_view descriptor_view(DescriptorTracker*, host::descriptor_heap, uint32_t) { return {}; }

}  // namespace tracking
