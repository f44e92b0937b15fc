#include "diagnostics/diagnostics_dred_report.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "base/base_text.hpp"
#include "platform/os.hpp"

namespace diagnostics {
namespace {

// D3D12_AUTO_BREADCRUMB_OP, in value order (0 to 44).
constexpr const char* operation_names[] = {
    "SetMarker",
    "BeginEvent",
    "EndEvent",
    "DrawInstanced",
    "DrawIndexedInstanced",
    "ExecuteIndirect",
    "Dispatch",
    "CopyBufferRegion",
    "CopyTextureRegion",
    "CopyResource",
    "CopyTiles",
    "ResolveSubresource",
    "ClearRenderTargetView",
    "ClearUnorderedAccessView",
    "ClearDepthStencilView",
    "ResourceBarrier",
    "ExecuteBundle",
    "Present",
    "ResolveQueryData",
    "BeginSubmission",
    "EndSubmission",
    "DecodeFrame",
    "ProcessFrames",
    "AtomicCopyBufferUint",
    "AtomicCopyBufferUint64",
    "ResolveSubresourceRegion",
    "WriteBufferImmediate",
    "DecodeFrame1",
    "SetProtectedResourceSession",
    "DecodeFrame2",
    "ProcessFrames1",
    "BuildRaytracingAccelerationStructure",
    "EmitRaytracingAccelerationStructurePostbuildInfo",
    "CopyRaytracingAccelerationStructure",
    "DispatchRays",
    "InitializeMetaCommand",
    "ExecuteMetaCommand",
    "EstimateMotion",
    "ResolveMotionVectorHeap",
    "SetPipelineState1",
    "InitializeExtensionCommand",
    "ExecuteExtensionCommand",
    "DispatchMesh",
    "EncodeFrame",
    "ResolveEncoderOutputMetadata",
};
static_assert(std::size(operation_names) == 45);

struct ResultName {
  uint32_t value;
  const char* name;
};
constexpr ResultName result_names[] = {
    {0x887A0001u, "DXGI_ERROR_INVALID_CALL"},
    {0x887A0004u, "DXGI_ERROR_UNSUPPORTED"},
    {0x887A0005u, "DXGI_ERROR_DEVICE_REMOVED"},
    {0x887A0006u, "DXGI_ERROR_DEVICE_HUNG"},
    {0x887A0007u, "DXGI_ERROR_DEVICE_RESET"},
    {0x887A0020u, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    {0x887A0022u, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE"},
    {0x80004005u, "E_FAIL"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
};
constexpr uint32_t unsupported = 0x887A0004u;  // DXGI_ERROR_UNSUPPORTED: the feature was not on

void appendf(std::string* out, const char* format, ...) SUNWEFT_PRINTF_LIKE(2, 3);
void appendf(std::string* out, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char line[256];
  int n = std::vsnprintf(line, sizeof(line), format, args);
  if (n > 0 && static_cast<size_t>(n) < sizeof(line)) {
    out->append(line, static_cast<size_t>(n));
  } else if (n > 0) {  // a long debug name: format again at full length
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(out->data() + at, static_cast<size_t>(n) + 1, format, again);
    out->resize(at + static_cast<size_t>(n));
  }
  va_end(again);
  va_end(args);
}

// " (NAME)" for a known result, else nothing.
std::string name_suffix(int32_t result) {
  const char* name = removal_result_name(result);
  return name == nullptr ? std::string() : std::string(" (") + name + ")";
}

void append_list(std::string* out, const d3d12_native::dred_command_list& list) {
  // The list's address as Windows prints a 64-bit pointer (%p): sixteen hexadecimal digits.
  appendf(out, "\nList %016llX (%s) on queue %016llX (%s): %u of %u commands done\n",
          static_cast<unsigned long long>(list.list), os::utf16_to_utf8(list.list_name).c_str(),
          static_cast<unsigned long long>(list.queue), os::utf16_to_utf8(list.queue_name).c_str(), list.done,
          list.count);
  const uint64_t first = list.done > dred_operations_before ? list.done - dred_operations_before : 0;
  const uint64_t end = std::min<uint64_t>(uint64_t{list.done} + dred_operations_after, list.count);
  for (uint64_t i = first; i < end; ++i) {
    const char* name = i < list.history.size() ? breadcrumb_operation_name(list.history[i]) : "?";
    appendf(out, "  %s%5u %s\n", i == list.done ? ">>" : "  ", static_cast<unsigned>(i), name);
  }
}

// The line for a part DRED could not give: that its feature was off, else DRED's answer.
void append_missing(std::string* out, int32_t result, const char* feature_off, const char* failed) {
  if (static_cast<uint32_t>(result) == unsupported)
    appendf(out, "\n%s\n", feature_off);
  else
    appendf(out, "\n%s, 0x%08X%s\n", failed, static_cast<uint32_t>(result), name_suffix(result).c_str());
}

void append_breadcrumbs(std::string* out, const d3d12_native::dred_output& dred) {
  if (dred.breadcrumbs_result < 0) {
    append_missing(out, dred.breadcrumbs_result,
                   "No command lists: auto-breadcrumbs were not on when the device was created",
                   "No command lists: DRED could not give its breadcrumbs");
    return;
  }
  size_t unfinished = 0;
  for (const auto& list : dred.lists) {
    if (list.done >= list.count) continue;  // finished
    append_list(out, list);
    ++unfinished;
  }
  if (unfinished == 0) appendf(out, "\nNo unfinished command list (DRED followed %zu)\n", dred.lists.size());
}

void append_allocations(std::string* out, const char* label, const std::vector<d3d12_native::dred_allocation>& list) {
  for (const auto& a : list) appendf(out, "  %s: %s (type %d)\n", label, os::utf16_to_utf8(a.name).c_str(), a.type);
}

void append_page_fault(std::string* out, const d3d12_native::dred_output& dred) {
  if (dred.page_fault_result < 0) {
    append_missing(out, dred.page_fault_result,
                   "No page-fault data: page-fault reporting was not on when the device was created",
                   "No page-fault data: DRED could not give it");
    return;
  }
  appendf(out, "\nPage fault address: 0x%016llX\n", static_cast<unsigned long long>(dred.page_fault_address));
  append_allocations(out, "existing allocation there", dred.existing);
  append_allocations(out, "recently freed there", dred.recently_freed);
}

}  // namespace

const char* breadcrumb_operation_name(uint32_t op) {
  return op < std::size(operation_names) ? operation_names[op] : "?";
}

const char* removal_result_name(int32_t result) {
  for (const auto& r : result_names)
    if (r.value == static_cast<uint32_t>(result)) return r.name;
  return nullptr;
}

std::string dred_report_text(int32_t reason, const d3d12_native::dred_output* dred) {
  std::string out;
  appendf(&out, "Device removed, reason 0x%08X%s\n", static_cast<uint32_t>(reason), name_suffix(reason).c_str());
  if (dred == nullptr) {
    out += "No DRED data (DRED was not on when the device was created)\n";
    return out;
  }
  append_breadcrumbs(&out, *dred);
  append_page_fault(&out, *dred);
  return out;
}

}  // namespace diagnostics
