// Direct3D 12's Device Removed Extended Data (DRED), as far as the removal report reads it. The
// toolchain's d3d12.h does not declare these; they are written here from Microsoft's published
// description of the interfaces (method order, structure members, identifiers), under our own
// names. Each declaration names the documented one it stands for.
//
// Pitfalls:
// - Only the order of the methods and the layout of the structures bind: both are fixed by the
//   documentation and checked below and by the Windows tests against stand-in objects.
// - The "1" and "2" versions of these structures (with breadcrumb contexts and page-fault flags)
//   are longer; the interface used here hands out the first versions only.
#pragma once

#include <windows.h>

#include <d3d12.h>

#include <cstddef>
#include <cstdint>

// COM objects are released, never deleted through these types: IUnknown's destructor is not
// virtual, and need not be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace d3d12_native::dred {

// D3D12_DRED_ENABLEMENT.
enum class enablement : int32_t { system_controlled = 0, forced_off = 1, forced_on = 2 };

// ID3D12DeviceRemovedExtendedDataSettings, from D3D12GetDebugInterface.
struct settings_interface : public IUnknown {
  virtual void STDMETHODCALLTYPE set_auto_breadcrumbs(enablement value) = 0;  // SetAutoBreadcrumbsEnablement
  virtual void STDMETHODCALLTYPE set_page_faults(enablement value) = 0;       // SetPageFaultEnablement
  virtual void STDMETHODCALLTYPE set_watson_dumps(enablement value) = 0;      // SetWatsonDumpEnablement

 protected:
  ~settings_interface() = default;
};

// D3D12_AUTO_BREADCRUMB_NODE: one command list's operations, linked to the next outstanding one.
struct breadcrumb_node {
  const char* list_name_ansi;       // pCommandListDebugNameA
  const wchar_t* list_name;         // pCommandListDebugNameW
  const char* queue_name_ansi;      // pCommandQueueDebugNameA
  const wchar_t* queue_name;        // pCommandQueueDebugNameW
  ID3D12GraphicsCommandList* list;  // pCommandList
  ID3D12CommandQueue* queue;        // pCommandQueue
  UINT32 count;                     // BreadcrumbCount: operations in `history`
  const UINT32* done;               // pLastBreadcrumbValue: operations the GPU finished
  const int32_t* history;           // pCommandHistory: D3D12_AUTO_BREADCRUMB_OP values
  const breadcrumb_node* next;      // pNext; null at the end
};

// D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT.
struct breadcrumbs_output {
  const breadcrumb_node* head;  // pHeadAutoBreadcrumbNode
};

// D3D12_DRED_ALLOCATION_NODE.
struct allocation_node {
  const char* name_ansi;        // ObjectNameA
  const wchar_t* name;          // ObjectNameW
  int32_t type;                 // AllocationType: a D3D12_DRED_ALLOCATION_TYPE value
  const allocation_node* next;  // pNext; null at the end
};

// D3D12_DRED_PAGE_FAULT_OUTPUT.
struct page_fault_output {
  UINT64 address;                         // PageFaultVA
  const allocation_node* existing;        // pHeadExistingAllocationNode
  const allocation_node* recently_freed;  // pHeadRecentFreedAllocationNode
};

// ID3D12DeviceRemovedExtendedData, from the device's QueryInterface.
struct data_interface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE breadcrumbs(breadcrumbs_output* out) = 0;  // GetAutoBreadcrumbsOutput
  virtual HRESULT STDMETHODCALLTYPE page_fault(page_fault_output* out) = 0;    // GetPageFaultAllocationOutput

 protected:
  ~data_interface() = default;
};

// The interfaces' identifiers.
inline constexpr GUID settings_iid = {0x82BC481C, 0x6B9B, 0x4030, {0xAE, 0xDB, 0x7E, 0xE3, 0xD1, 0xDF, 0x1E, 0x63}};
inline constexpr GUID data_iid = {0x98931D33, 0x5AE8, 0x4791, {0xAA, 0x3C, 0x1A, 0x73, 0xA2, 0x93, 0x4E, 0x71}};

// D3D12GetDebugInterface of d3d12.dll.
using get_debug_interface_fn = HRESULT(WINAPI*)(REFIID iid, void** out);

static_assert(sizeof(breadcrumb_node) == 80 && offsetof(breadcrumb_node, count) == 48 &&
              offsetof(breadcrumb_node, done) == 56 && offsetof(breadcrumb_node, next) == 72);
static_assert(sizeof(allocation_node) == 32 && offsetof(allocation_node, type) == 16 &&
              offsetof(allocation_node, next) == 24);
static_assert(sizeof(page_fault_output) == 24);

}  // namespace d3d12_native::dred

#pragma GCC diagnostic pop
