// The add-on's native Direct3D 12 calls against a real implementation: the system's d3d12.dll
// (under Wine, Wine's on Mesa's lavapipe) behind the simulated host's objects
// (Host::use_real_d3d12). A heap's size from a real heap; timestamps around real work on a real
// list, resolved into a real read-back buffer on the real queue and read back four executions
// later; a fence that signals an event and a pool wait that sees it; a healthy device's removal
// reason; DRED's settings and data asked of a runtime that may not have them; and, through the
// whole add-on, the game's heaps, the removal watch and the light's own GPU time.
//
// Wine's d3d12 needs an X display: without one every test that needs the device says so and is
// skipped (./dev.sh runs this under xvfb-run).
//
// A binary of its own: the unit tests' process must not have d3d12.dll loaded (the add-on never
// loads it, and those tests check that).
#include <windows.h>

#include <d3d12.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_lighting.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "renderer/renderer_readback.hpp"
#include "sim/host/sim_host.hpp"
#include "support/game_fixture.hpp"
#include "tracking/tracking_descriptor_tracker.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "unit/renderer_render_support.hpp"

namespace {

// The documented identifiers of DRED's two interfaces.
constexpr GUID iid_dred_settings = {0x82BC481C, 0x6B9B, 0x4030, {0xAE, 0xDB, 0x7E, 0xE3, 0xD1, 0xDF, 0x1E, 0x63}};
constexpr GUID iid_dred_data = {0x98931D33, 0x5AE8, 0x4791, {0xAA, 0x3C, 0x1A, 0x73, 0xA2, 0x93, 0x4E, 0x71}};

template <typename T>
T* native(uint64_t handle) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(handle));
}

// Whether a native handle is a real object of interface I: it answers I's identifier with itself.
template <typename I>
bool is_real(uint64_t handle) {
  if (handle == 0) return false;
  I* object = nullptr;
  if (FAILED(native<IUnknown>(handle)->QueryInterface(IID_PPV_ARGS(&object))) || object == nullptr) return false;
  object->Release();
  return reinterpret_cast<uintptr_t>(object) == handle;
}

// Waits, at most a few seconds, until `done` holds; whether it did.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

#define SKIP_WITHOUT_REAL_D3D12(host)                                                             \
  do {                                                                                            \
    std::string why;                                                                              \
    if (!(host).use_real_d3d12(&why)) GTEST_SKIP() << "no real Direct3D 12 device here: " << why; \
  } while (false)

// The simulated host alone (no add-on loaded), its Direct3D 12 device on the real one; the
// add-on's native layer is linked into the test and called directly.
class RealDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REAL_D3D12(host);
    device = host.create_device(host::device_api::d3d12);
    list = host.create_command_list(device);
    queue = host.create_queue(device);
  }
  ID3D12Device* real_device() const { return native<ID3D12Device>(device->get_native()); }
  ID3D12GraphicsCommandList* real_list() const { return native<ID3D12GraphicsCommandList>(list->get_native()); }

  sim::Host host{sim::HostVariant::none};
  sim::Device* device = nullptr;
  sim::CommandList* list = nullptr;
  sim::CommandQueue* queue = nullptr;
};

TEST_F(RealDevice, TheSimulatedObjectsHaveRealOnesBehindThem) {
  EXPECT_TRUE(is_real<ID3D12Device>(device->get_native()));
  EXPECT_TRUE(is_real<ID3D12GraphicsCommandList>(list->get_native()));
  EXPECT_TRUE(is_real<ID3D12CommandQueue>(queue->get_native()));
  host::resource_desc d;
  d.type = host::resource_type::buffer;
  d.buffer = {256, 0};
  d.heap = host::memory_heap::gpu_to_cpu;
  d.usage = host::usage::copy_dest;
  host::resource readback;
  ASSERT_TRUE(device->create_resource(d, nullptr, host::usage::copy_dest, &readback, nullptr));
  EXPECT_TRUE(is_real<ID3D12Resource>(readback.handle));
  // The queue's frequency is the real queue's.
  UINT64 frequency = 0;
  ASSERT_TRUE(SUCCEEDED(native<ID3D12CommandQueue>(queue->get_native())->GetTimestampFrequency(&frequency)));
  EXPECT_EQ(queue->get_timestamp_frequency(), frequency);
  EXPECT_GT(frequency, 0u);
}

TEST_F(RealDevice, TheHeapSizeIsTheRealHeapsDescription) {
  for (uint32_t descriptors : {1u, 4096u, 1000000u}) {
    SCOPED_TRACE(descriptors);
    host::descriptor_heap heap = device->make_descriptor_heap(descriptors);
    ASSERT_TRUE(is_real<ID3D12DescriptorHeap>(heap.handle));
    EXPECT_EQ(d3d12_native::descriptor_heap_size(device, heap), descriptors);
  }
}

TEST_F(RealDevice, AHealthyDeviceIsNotRemoved) {
  EXPECT_EQ(d3d12_native::device_removed_reason(device), 0);
  EXPECT_EQ(real_device()->GetDeviceRemovedReason(), S_OK);
}

TEST_F(RealDevice, TheDeviceAnswersWhetherItLoadsTypedViewsOfMoreFormats) {
  // D3D12_OPTIONS through CheckFeatureSupport: the layer's own declaration of its sixty bytes.
  bool supported = false;
  EXPECT_TRUE(d3d12_native::typed_uav_load_additional_formats(device, &supported));
  // The stand-in answers the simulation's switch instead; the real device its own.
  device->typed_uav_loads = !supported;
  bool again = !supported;
  EXPECT_TRUE(d3d12_native::typed_uav_load_additional_formats(device, &again));
  EXPECT_EQ(again, supported);
}

// Timestamps as the light takes them: a ring of 8 slots of two timestamps in read-back memory;
// each execution writes one slot, and a slot is read only once four later executions exist.
TEST_F(RealDevice, TimestampsAroundRealWorkAreReadBackFourExecutionsLater) {
  uint64_t heap = 0;
  ASSERT_TRUE(d3d12_native::create_timestamp_heap(device, 16, &heap));
  ASSERT_TRUE(is_real<ID3D12QueryHeap>(heap));

  host::resource_desc d;
  d.type = host::resource_type::buffer;
  d.buffer = {128, 0};
  d.heap = host::memory_heap::gpu_to_cpu;
  d.usage = host::usage::copy_dest;
  host::resource ring;
  ASSERT_TRUE(device->create_resource(d, nullptr, host::usage::copy_dest, &ring, nullptr));

  // The work between the timestamps: copies between two buffers of 4 MiB.
  D3D12_HEAP_PROPERTIES gpu_only = {};
  gpu_only.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC buffer = {};
  buffer.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buffer.Width = 4u << 20;
  buffer.Height = 1;
  buffer.DepthOrArraySize = 1;
  buffer.MipLevels = 1;
  buffer.SampleDesc.Count = 1;
  buffer.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* source = nullptr;
  ID3D12Resource* dest = nullptr;
  ASSERT_TRUE(SUCCEEDED(real_device()->CreateCommittedResource(
      &gpu_only, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, nullptr, IID_PPV_ARGS(&source))));
  ASSERT_TRUE(SUCCEEDED(real_device()->CreateCommittedResource(
      &gpu_only, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&dest))));

  const uint64_t frequency = queue->get_timestamp_frequency();
  ASSERT_GT(frequency, 0u);
  uint64_t copies = 0, last_start = 0;
  int read = 0;
  for (int execution = 0; execution < 10; ++execution) {
    const uint32_t slot = static_cast<uint32_t>(copies % 8);
    d3d12_native::end_timestamp_query(list, heap, 2 * slot);
    for (int i = 0; i < 8; ++i) real_list()->CopyBufferRegion(dest, 0, source, 0, buffer.Width);
    d3d12_native::end_timestamp_query(list, heap, 2 * slot + 1);
    d3d12_native::resolve_timestamps(list, heap, 2 * slot, 2, ring, slot * 16);
    ++copies;
    queue->game_execute(list);
    ASSERT_EQ(list->native_com().failed_executions(), 0u);

    if (copies < 5) continue;            // nothing has four later copies yet
    const uint64_t oldest = copies - 4;  // the newest copy with four after it, counted from 1
    void* data = nullptr;
    ASSERT_TRUE(device->map_buffer_region(ring, ((oldest - 1) % 8) * 16, 16, host::map_access::read_only, &data));
    uint64_t ticks[2];
    std::memcpy(ticks, data, sizeof(ticks));
    device->unmap_buffer_region(ring);
    SCOPED_TRACE("copy " + std::to_string(oldest));
    ASSERT_GT(ticks[1], ticks[0]) << "the end before the start";
    const double ms = static_cast<double>(ticks[1] - ticks[0]) * 1000.0 / static_cast<double>(frequency);
    EXPECT_GT(ms, 0.0);
    EXPECT_LT(ms, 1000.0) << "not a plausible time for 32 MiB of copies";
    EXPECT_GT(ticks[0], last_start) << "a later copy started before an earlier one";
    last_start = ticks[0];
    ++read;
  }
  EXPECT_EQ(read, 6);

  // The add-on's release is the heap's last reference.
  native<ID3D12QueryHeap>(heap)->AddRef();
  d3d12_native::destroy_timestamp_heap(device, heap);
  EXPECT_EQ(native<ID3D12QueryHeap>(heap)->Release(), 0u);
  source->Release();
  dest->Release();
}

TEST_F(RealDevice, AFenceSignalsItsEventAtTheLargestValueAndAPoolWaitSeesIt) {
  os::event_handle event = os::create_event();
  ASSERT_NE(event, nullptr);
  std::atomic<int> seen{0};
  os::wait_handle wait = os::register_event_wait(
      event, [](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }, &seen);
  ASSERT_NE(wait, nullptr);
  uint64_t fence = 0;
  ASSERT_TRUE(d3d12_native::create_removal_fence(device, event, &fence));
  ASSERT_TRUE(is_real<ID3D12Fence>(fence));
  ID3D12Fence* real_fence = native<ID3D12Fence>(fence);
  ID3D12CommandQueue* real_queue = native<ID3D12CommandQueue>(queue->get_native());
  EXPECT_EQ(real_fence->GetCompletedValue(), 0u);

  // A value below the largest one does not signal.
  ASSERT_TRUE(SUCCEEDED(real_queue->Signal(real_fence, 5)));
  ASSERT_TRUE(eventually([&] { return real_fence->GetCompletedValue() == 5; }));
  EXPECT_EQ(seen.load(), 0);
  // The largest value, as Direct3D 12 sets it on every fence of a removed device.
  ASSERT_TRUE(SUCCEEDED(real_queue->Signal(real_fence, UINT64_MAX)));
  EXPECT_TRUE(eventually([&] { return seen.load() == 1; }));

  os::unregister_event_wait(wait);
  real_fence->AddRef();
  d3d12_native::destroy_fence(device, fence);
  EXPECT_EQ(real_fence->Release(), 0u) << "the add-on's release is the fence's last reference";
  os::close_event(event);
  EXPECT_EQ(seen.load(), 1);
}

TEST_F(RealDevice, DredDataOfADeviceIsAskedForCleanly) {
  IUnknown* data = nullptr;
  const bool offered = SUCCEEDED(real_device()->QueryInterface(iid_dred_data, reinterpret_cast<void**>(&data)));
  if (data != nullptr) data->Release();
  d3d12_native::dred_output out;
  EXPECT_EQ(d3d12_native::read_dred_output(device, &out), offered);
  if (!offered) {
    EXPECT_TRUE(out.lists.empty());
  }
}

// Needs no device: only the runtime's module, which loads without a display.
TEST(RealRuntime, DredSettingsAreSwitchedOnExactlyWhenTheRuntimeOffersThem) {
  HMODULE d3d12 = LoadLibraryW(L"d3d12.dll");  // as the game has it
  ASSERT_NE(d3d12, nullptr);
  FARPROC proc = GetProcAddress(d3d12, "D3D12GetDebugInterface");
  ASSERT_NE(proc, nullptr);
  typedef HRESULT(WINAPI * GetDebugInterfaceFn)(REFIID, void**);
  GetDebugInterfaceFn fn = nullptr;
  std::memcpy(&fn, &proc, sizeof(fn));
  void* settings = nullptr;
  const HRESULT hr = fn(iid_dred_settings, &settings);
  const bool offered = SUCCEEDED(hr) && settings != nullptr;
  if (settings != nullptr) static_cast<IUnknown*>(settings)->Release();
  EXPECT_EQ(d3d12_native::switch_dred_on(), offered) << "D3D12GetDebugInterface answered " << std::hex << hr;
}

// ---- Through the whole add-on --------------------------------------------------------------------

class RealDeviceGame : public test::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SKIP_WITHOUT_REAL_D3D12(*host);
  }
};

TEST_F(RealDeviceGame, TheGamesRealHeapIsTrackedWholeAndItsFrameIsRead) {
  sim::Game& game = make_game();
  ASSERT_TRUE(is_real<ID3D12DescriptorHeap>(game.heap.handle));
  tracking::DescriptorTracker* tracker = tracking::tracker_of(game.device);
  ASSERT_NE(tracker, nullptr);
  tracking::HeapEntry* entry = tracking::find_heap(tracker, game.heap);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->capacity.load(), 4096u) << "the game's first write covers the whole heap";

  game.play_frame();
  for (sim::CommandList* l : game.lists) EXPECT_EQ(l->native_com().failed_executions(), 0u);
  // The lighting pass was read through the real heap's copies: its b13 and its atlas at t9.
  auto lock = base::lock_counted(addon().frame.lighting.lock);
  EXPECT_EQ(addon().frame.lighting.lights_range.buffer.handle, game.lights_buffer.handle);
  EXPECT_EQ(addon().frame.point_light_atlas.load(), game.atlas.handle);
}

class RealDeviceDred : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SKIP_WITHOUT_REAL_D3D12(*host);
  }
};

TEST_F(RealDeviceDred, TheRemovalWatchStandsOnARealFenceAndAHealthyDeviceGetsNoReport) {
  host->set_config("Sunweft", "DRED", "1");
  ASSERT_TRUE(attach());
  sim::Device* device = host->create_device();
  // Whether DRED could be switched on is the runtime's answer (Wine's has no DRED settings).
  EXPECT_EQ(host->log_has("Sunweft: DRED switched on"), !host->log_has("Sunweft: could not switch DRED on"));
  EXPECT_FALSE(host->log_contains("could not watch"));
  uint64_t fence = 0;
  {
    std::lock_guard<std::mutex> g(addon().dred.watch_lock);
    ASSERT_EQ(addon().dred.watched_device, device);
    fence = addon().dred.removal_fence;
  }
  ASSERT_TRUE(is_real<ID3D12Fence>(fence));
  EXPECT_EQ(native<ID3D12Fence>(fence)->GetCompletedValue(), 0u);

  sim::CommandQueue* queue = host->create_queue(device);
  sim::Swapchain* swapchain = host->create_swapchain(device, 640, 360);
  host->present(queue, swapchain);  // checks the device: it works
  native<ID3D12Fence>(fence)->AddRef();
  host->destroy_device(device);  // checks it again and takes the watch down
  EXPECT_EQ(native<ID3D12Fence>(fence)->Release(), 0u) << "the watch's release is the fence's last reference";
  EXPECT_FALSE(std::filesystem::exists(addon_dir + "GLMV_dred.txt"));
  EXPECT_FALSE(addon().dred.report_written.load());
}

// The light's own timestamps: RenderLight takes them on the real list around its passes and
// resolves them into its ring in real read-back memory; each list runs on the real queue, and the
// GPU time comes back once four later copies exist.
class RealDeviceRenderer : public test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SKIP_WITHOUT_REAL_D3D12(*host);
  }
};

TEST_F(RealDeviceRenderer, TheLightsGpuTimeIsReadBackFromRealTimestampsFourRendersLater) {
  start(1920, 1080, false);
  ASSERT_TRUE(is_real<ID3D12Device>(device->get_native()));
  renderer::BuildShaders(device, game->queue->get_timestamp_frequency());
  renderer::finish_shader_build();  // the build runs on the add-on's own thread
  bool typed_loads = true;
  ASSERT_TRUE(d3d12_native::typed_uav_load_additional_formats(device, &typed_loads));
  if (!typed_loads) {
    // Wine's d3d12 on lavapipe cannot load RGBA16F through an unordered-access view, so the build
    // left the composite pass out, as it must on such a card. No shader runs here (the
    // simulation's pipelines are records): a composite pipeline is made by hand from the stand-in
    // compiler's code, so that the render records its passes and its timestamps.
    renderer::Renderer& r = addon().renderer;
    std::lock_guard<std::mutex> guard(r.lock);
    ASSERT_EQ(r.composite_pipeline.handle, 0u);
    shader_compiler::compile_output code;
    shader_compiler::compile(renderer::embedded_source, std::strlen(renderer::embedded_source), "Sunweft.hlsl",
                             "CSComposite", "cs_5_1", 0, &code);
    ASSERT_TRUE(code.ok) << code.messages;
    host::shader_desc shader;
    shader.code = code.code.data();
    shader.code_size = code.code.size();
    host::pipeline_subobject subobject{host::pipeline_subobject_type::compute_shader, 1, &shader};
    ASSERT_TRUE(device->create_pipeline(r.light_layout, 1, &subobject, &r.composite_pipeline));
  }
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("render " + std::to_string(n));
    list->game_reset();
    ASSERT_TRUE(render()) << status();
    game->queue->game_execute(list);
    ASSERT_EQ(list->native_com().failed_executions(), 0u);
    const double ms = renderer::read_light_readings().gpu_milliseconds;
    if (n <= 5) {
      EXPECT_EQ(ms, -1.0) << "read before four later copies existed";
    } else {
      EXPECT_GT(ms, 0.0);
      EXPECT_LT(ms, 1000.0);
    }
  }
  renderer::Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  EXPECT_TRUE(is_real<ID3D12QueryHeap>(r.timestamp_heap));
  EXPECT_TRUE(is_real<ID3D12Resource>(r.timestamp_ring.buffer.handle));
}

}  // namespace
