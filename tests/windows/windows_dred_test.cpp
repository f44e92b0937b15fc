// DRED on Windows. Switching it on goes through the d3d12.dll that the process has loaded (here
// Wine's, which has no DRED settings: the path must answer cleanly). The removal data and the
// removal fence are read through stand-in COM objects whose tables and structures follow the
// documented method order and layouts, written here independently of the library's own header,
// so a wrong slot or a wrong field offset fails. Last, the whole watch on a real event and
// thread-pool wait, fired the way Direct3D 12 fires it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "diagnostics/diagnostics_dred.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"
#include "support/addon_fixture.hpp"

namespace {

using Slot = void (*)();

// Slots: IUnknown 0-2; ID3D12Object 3-6; ID3D12DeviceChild 7; then each interface's own.
constexpr int query_interface_slot = 0;
constexpr int release_slot = 2;
constexpr int device_create_fence_slot = 36;           // ID3D12Device::CreateFence
constexpr int device_removed_reason_slot = 37;         // ID3D12Device::GetDeviceRemovedReason
constexpr int fence_set_event_on_completion_slot = 9;  // ID3D12Fence::SetEventOnCompletion
constexpr int dred_breadcrumbs_slot = 3;               // ID3D12DeviceRemovedExtendedData::GetAutoBreadcrumbsOutput
constexpr int dred_page_fault_slot = 4;                // ID3D12DeviceRemovedExtendedData::GetPageFaultAllocationOutput

constexpr GUID iid_dred = {0x98931D33, 0x5AE8, 0x4791, {0xAA, 0x3C, 0x1A, 0x73, 0xA2, 0x93, 0x4E, 0x71}};
constexpr GUID iid_fence = {0x0A753DCF, 0xC4D8, 0x4B91, {0xAD, 0xF6, 0xBE, 0x5A, 0x60, 0xD9, 0x5A, 0x76}};
constexpr HRESULT hung = static_cast<HRESULT>(0x887A0006);         // DXGI_ERROR_DEVICE_HUNG
constexpr HRESULT unsupported = static_cast<HRESULT>(0x887A0004);  // DXGI_ERROR_UNSUPPORTED

// D3D12_AUTO_BREADCRUMB_NODE, D3D12_DRED_ALLOCATION_NODE and D3D12_DRED_PAGE_FAULT_OUTPUT.
struct BreadcrumbNode {
  const char* list_name_a;
  const wchar_t* list_name;
  const char* queue_name_a;
  const wchar_t* queue_name;
  void* list;
  void* queue;
  UINT32 count;
  const UINT32* done;
  const INT32* history;
  const BreadcrumbNode* next;
};
struct AllocationNode {
  const char* name_a;
  const wchar_t* name;
  INT32 type;
  const AllocationNode* next;
};
struct PageFault {
  UINT64 address;
  const AllocationNode* existing;
  const AllocationNode* freed;
};

// One stand-in COM object: the table pointer first, then what the calls did and answer.
struct Stand {
  Slot* table;
  Slot functions[64];
  bool wrong_slot = false;
  int releases = 0;
  // device
  HRESULT reason = S_OK;      // GetDeviceRemovedReason
  Stand* dred = nullptr;      // what QueryInterface hands out for the DRED interface
  Stand* fence = nullptr;     // what CreateFence hands out (null: it fails)
  UINT64 fence_initial = 99;  // CreateFence's arguments
  int fence_flags = -1;
  GUID fence_iid = {};
  // fence
  HRESULT set_event_result = S_OK;
  UINT64 completion_value = 0;  // SetEventOnCompletion's arguments
  HANDLE event = nullptr;
  // DRED
  HRESULT breadcrumbs_result = S_OK, page_fault_result = S_OK;
  const BreadcrumbNode* head = nullptr;
  PageFault fault = {};

  Stand() {
    table = functions;
    for (Slot& s : functions) s = reinterpret_cast<Slot>(&wrong);
    set(release_slot, &release);
    set(query_interface_slot, &query_interface);
  }
  template <typename F>
  void set(int index, F* f) {
    functions[index] = reinterpret_cast<Slot>(f);
  }
  uint64_t handle() { return reinterpret_cast<uintptr_t>(this); }

  static void wrong(Stand* self) { self->wrong_slot = true; }
  static ULONG release(Stand* self) { return static_cast<ULONG>(++self->releases); }
  static HRESULT query_interface(Stand* self, const GUID* iid, void** out) {
    *out = nullptr;
    if (self->dred == nullptr || !IsEqualGUID(*iid, iid_dred)) return E_NOINTERFACE;
    *out = self->dred;
    return S_OK;
  }
  static HRESULT removed_reason(Stand* self) { return self->reason; }
  static HRESULT create_fence(Stand* self, UINT64 initial, int flags, const GUID* iid, void** out) {
    self->fence_initial = initial;
    self->fence_flags = flags;
    self->fence_iid = *iid;
    *out = self->fence;
    return self->fence == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  static HRESULT set_event_on_completion(Stand* self, UINT64 value, HANDLE event) {
    self->completion_value = value;
    self->event = event;
    return self->set_event_result;
  }
  static HRESULT breadcrumbs(Stand* self, const BreadcrumbNode** out) {
    *out = self->head;
    return self->breadcrumbs_result;
  }
  static HRESULT page_fault(Stand* self, PageFault* out) {
    *out = self->fault;
    return self->page_fault_result;
  }
};

class WindowsDred : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    native_device.set(device_removed_reason_slot, &Stand::removed_reason);
    native_device.set(device_create_fence_slot, &Stand::create_fence);
    native_fence.set(fence_set_event_on_completion_slot, &Stand::set_event_on_completion);
    native_dred.set(dred_breadcrumbs_slot, &Stand::breadcrumbs);
    native_dred.set(dred_page_fault_slot, &Stand::page_fault);
    native_device.fence = &native_fence;
  }
  void TearDown() override {
    for (Stand* s : {&native_device, &native_fence, &native_dred}) EXPECT_FALSE(s->wrong_slot);
    AddonTest::TearDown();
  }
  // A simulated Direct3D 12 device whose native handle is the stand-in device.
  sim::Device* stand_in_device() {
    sim::Device* d = host->create_device();
    d->native_override = native_device.handle();
    return d;
  }
  Stand native_device, native_fence, native_dred;
};

TEST_F(WindowsDred, SettingsComeOnlyFromALoadedD3d12AndItsAbsenceIsAnsweredCleanly) {
  ASSERT_EQ(GetModuleHandleW(L"d3d12.dll"), nullptr);
  EXPECT_FALSE(d3d12_native::switch_dred_on());
  EXPECT_EQ(GetModuleHandleW(L"d3d12.dll"), nullptr);  // never loaded by asking

  HMODULE d3d12 = LoadLibraryW(L"d3d12.dll");  // as the game has it
  ASSERT_NE(d3d12, nullptr);
  ASSERT_NE(GetProcAddress(d3d12, "D3D12GetDebugInterface"), nullptr);
  EXPECT_FALSE(d3d12_native::switch_dred_on());  // Wine's d3d12 offers no DRED settings

  host->set_config("Sunweft", "DRED", "1");
  ASSERT_TRUE(attach());
  uint32_t version = 0xb000;
  EXPECT_FALSE((host->fire<host::event::create_device, host::device_api, uint32_t&>(host::device_api::d3d12, version)));
  EXPECT_EQ(version, 0xb000u);  // the API version is never changed
  EXPECT_TRUE(host->log_has("Sunweft: could not switch DRED on"));
  EXPECT_TRUE(addon().dred.requested.load());
}

TEST_F(WindowsDred, RemovalDataIsCopiedOutOfTheDredInterface) {
  sim::Device* device = stand_in_device();
  const UINT32 done = 2;
  const INT32 history[] = {15, 6, 3};
  const BreadcrumbNode second = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 7, nullptr, nullptr, nullptr};
  const BreadcrumbNode first = {
      "a", L"Post list", "q",     L"Direct queue", reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x2000),
      3,   &done,        history, &second};
  const AllocationNode freed = {nullptr, L"Old copy", 34, nullptr};
  const AllocationNode existing_2 = {nullptr, nullptr, 35, nullptr};
  const AllocationNode existing_1 = {nullptr, L"Image", 34, &existing_2};
  native_dred.head = &first;
  native_dred.fault = {0xFFFF00001000ull, &existing_1, &freed};
  native_device.dred = &native_dred;

  d3d12_native::dred_output out;
  ASSERT_TRUE(d3d12_native::read_dred_output(device, &out));
  EXPECT_EQ(native_dred.releases, 1);
  EXPECT_EQ(out.breadcrumbs_result, 0);
  ASSERT_EQ(out.lists.size(), 2u);
  EXPECT_EQ(out.lists[0].list, 0x1000u);
  EXPECT_EQ(out.lists[0].queue, 0x2000u);
  EXPECT_EQ(out.lists[0].list_name, u"Post list");
  EXPECT_EQ(out.lists[0].queue_name, u"Direct queue");
  EXPECT_EQ(out.lists[0].count, 3u);
  EXPECT_EQ(out.lists[0].done, 2u);
  EXPECT_EQ(out.lists[0].history, (std::vector<uint32_t>{15, 6, 3}));
  EXPECT_EQ(out.lists[1].count, 7u);  // no counter, no history, no names
  EXPECT_EQ(out.lists[1].done, 0u);
  EXPECT_TRUE(out.lists[1].history.empty());
  EXPECT_TRUE(out.lists[1].list_name.empty());
  EXPECT_EQ(out.page_fault_address, 0xFFFF00001000ull);
  ASSERT_EQ(out.existing.size(), 2u);
  EXPECT_EQ(out.existing[0].name, u"Image");
  EXPECT_EQ(out.existing[1].type, 35);
  ASSERT_EQ(out.recently_freed.size(), 1u);
  EXPECT_EQ(out.recently_freed[0].name, u"Old copy");
}

TEST_F(WindowsDred, AMissingInterfaceIsNoDataAndFailedPartsKeepTheirAnswers) {
  sim::Device* device = stand_in_device();
  d3d12_native::dred_output out;
  EXPECT_FALSE(d3d12_native::read_dred_output(device, &out));  // QueryInterface finds nothing

  const BreadcrumbNode node = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr};
  native_dred.head = &node;  // not to be read: the call failed
  native_dred.breadcrumbs_result = unsupported;
  native_dred.page_fault_result = unsupported;
  native_device.dred = &native_dred;
  ASSERT_TRUE(d3d12_native::read_dred_output(device, &out));
  EXPECT_EQ(out.breadcrumbs_result, unsupported);
  EXPECT_TRUE(out.lists.empty());
  EXPECT_EQ(out.page_fault_result, unsupported);
  EXPECT_EQ(native_dred.releases, 1);
}

TEST_F(WindowsDred, TheRemovalFenceSignalsItsEventAtTheLargestValue) {
  sim::Device* device = stand_in_device();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  uint64_t fence = 0;
  ASSERT_TRUE(d3d12_native::create_removal_fence(device, event, &fence));
  EXPECT_EQ(fence, native_fence.handle());
  EXPECT_EQ(native_device.fence_initial, 0u);
  EXPECT_EQ(native_device.fence_flags, 0);  // D3D12_FENCE_FLAG_NONE
  EXPECT_TRUE(IsEqualGUID(native_device.fence_iid, iid_fence));
  EXPECT_EQ(native_fence.completion_value, UINT64_MAX);
  EXPECT_EQ(native_fence.event, event);
  d3d12_native::destroy_fence(device, fence);
  EXPECT_EQ(native_fence.releases, 1);

  native_fence.set_event_result = E_FAIL;  // the fence is released again at once
  EXPECT_FALSE(d3d12_native::create_removal_fence(device, event, &fence));
  EXPECT_EQ(native_fence.releases, 2);
  native_device.fence = nullptr;  // CreateFence fails
  EXPECT_FALSE(d3d12_native::create_removal_fence(device, event, &fence));
  CloseHandle(event);
}

TEST_F(WindowsDred, TheWatchWritesTheReportFromAPoolThread) {
  host->set_config("Sunweft", "DRED", "1");
  ASSERT_TRUE(attach());
  sim::Device* device = stand_in_device();  // the simulated native device has no fences: not watched
  EXPECT_TRUE(host->log_has("Sunweft: could not watch for the device's removal"));
  diagnostics::on_init_device(device);  // again, now with the stand-in behind it
  ASSERT_EQ(addon().dred.watched_device, device);
  ASSERT_NE(native_fence.event, nullptr);

  native_device.reason = hung;
  SetEvent(native_fence.event);  // what Direct3D 12 does when it removes the device
  const std::string path = addon_dir + "GLMV_dred.txt";
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  host->destroy_device(device);  // waits for the callback, releases the fence
  EXPECT_EQ(native_fence.releases, 1);
  std::vector<char> bytes;
  ASSERT_TRUE(os::read_file(path, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)\n"
            "No DRED data (DRED was not on when the device was created)\n");
}

}  // namespace
