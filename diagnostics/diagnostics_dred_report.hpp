// The text of the device-removal report, "GLMV_dred.txt": the removal reason, then what DRED kept
// of the device (the command lists that did not finish, with the operations around where each
// stopped, and the page fault's address with the allocations found there), or why it has none.
//
// Contract: pure functions of their arguments; every name in the report is written as UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d12_native.hpp"

namespace diagnostics {

// Operations shown around the point where a list stopped.
inline constexpr uint32_t dred_operations_before = 24;
inline constexpr uint32_t dred_operations_after = 8;

// The report for a device removed with `reason`; `dred` null when the device has no DRED
// interface.
std::string dred_report_text(int32_t reason, const d3d12_native::dred_output* dred);

// The name of a D3D12_AUTO_BREADCRUMB_OP value after its prefix ("DrawInstanced"); "?" for a
// value past the 45 known ones.
const char* breadcrumb_operation_name(uint32_t op);

// The symbolic name of the results a removed device answers with ("DXGI_ERROR_DEVICE_HUNG"), or
// null for any other value.
const char* removal_result_name(int32_t result);

}  // namespace diagnostics
