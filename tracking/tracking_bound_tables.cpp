#include "tracking/tracking_bound_tables.hpp"

namespace tracking {

void register_bound_tables() {}
BoundTables* bound_tables_of(host::command_list*) { return nullptr; }

}  // namespace tracking
