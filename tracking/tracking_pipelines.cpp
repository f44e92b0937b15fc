#include "tracking/tracking_pipelines.hpp"

namespace tracking {

uint32_t shader_hash(const void*, size_t) { return 0; }
void register_pipeline_registry() {}
uint32_t compute_shader_of(host::pipeline) { return 0; }
uint32_t pixel_shader_of(host::pipeline) { return 0; }
bool find_constant_buffer_slot(host::pipeline_layout, uint32_t, TableSlot*) { return false; }
bool find_shader_resource_slot(host::pipeline_layout, uint32_t, TableSlot*) { return false; }
bool find_unordered_access_slot(host::pipeline_layout, uint32_t, TableSlot*) { return false; }
bool first_range_of(host::pipeline_layout, uint32_t, uint32_t*, uint32_t*) { return false; }

}  // namespace tracking
