// Descriptor tracking: what update and copy events leave in a device's tracker, the limits of
// the heap table, and the per-thread cache across trackers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_events.hpp"
#include "support/addon_fixture.hpp"
#include "tracking/tracking_descriptor_tracker.hpp"
#include "tracking/tracking_descriptors.hpp"

namespace {

using D = host::descriptor_type;
using tracking::descriptor_buffer_range;
using tracking::descriptor_view;

class Descriptors : public test::AddonTest {
 protected:
  void start() {
    ASSERT_TRUE(attach());
    device = host->create_device();
    tracker = tracking::tracker_of(device);
    ASSERT_NE(tracker, nullptr);
  }

  template <typename T>
  void write(host::descriptor_heap heap, uint32_t index, D type, const std::vector<T>& items) {
    host::descriptor_table_update u;
    u.table = device->table_at(heap, index);
    u.count = static_cast<uint32_t>(items.size());
    u.type = type;
    u.descriptors = items.data();
    device->game_update_descriptors(1, &u);
  }
  void write_views(host::descriptor_heap heap, uint32_t index, std::vector<host::resource_view> views,
                   D type = D::shader_resource_view) {
    write(heap, index, type, views);
  }
  void write_buffer(host::descriptor_heap heap, uint32_t index, host::buffer_range range, D type = D::constant_buffer) {
    write(heap, index, type, std::vector<host::buffer_range>{range});
  }
  void copy(host::descriptor_heap src, uint32_t src_index, host::descriptor_heap dst, uint32_t dst_index,
            uint32_t count) {
    host::descriptor_table_copy c;
    c.source_table = device->table_at(src, src_index);
    c.dest_table = device->table_at(dst, dst_index);
    c.count = count;
    device->game_copy_descriptors(1, &c);
  }
  uint32_t capacity(host::descriptor_heap heap) {
    tracking::HeapEntry* e = tracking::find_heap(tracker, heap);
    return e == nullptr ? 0 : e->capacity.load();
  }
  bool is_empty_range(const host::buffer_range& r) {
    return r.buffer.handle == 0 && r.offset == 0 && r.size == UINT64_MAX;
  }

  sim::Device* device = nullptr;
  tracking::DescriptorTracker* tracker = nullptr;
};

// ---- What a write leaves, by descriptor type ---------------------------------------------------

struct TypeCase {
  const char* label;
  D type;
  bool is_view;    // descriptor_view answers
  bool is_buffer;  // descriptor_buffer_range answers
};

class DescriptorTypes : public Descriptors, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DescriptorTypes, EachQueryAnswersOnlyForItsKinds) {
  const TypeCase& c = GetParam();
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(16);
  switch (c.type) {
    case D::sampler:
      write(heap, 3, c.type, std::vector<host::sampler>{{0x5A}});
      break;
    case D::sampler_with_resource_view:
      write(heap, 3, c.type, std::vector<host::sampler_with_resource_view>{{{0x5A}, {0x777}}});
      break;
    case D::constant_buffer:
    case D::shader_storage_buffer:
      write_buffer(heap, 3, {{0xB0F}, 256, 1024}, c.type);
      break;
    case D::shader_resource_view:
    case D::unordered_access_view:
    case D::buffer_shader_resource_view:
    case D::buffer_unordered_access_view:
    case D::acceleration_structure:
      write_views(heap, 3, {{0x777}}, c.type);
      break;
    default:
      write(heap, 3, c.type, std::vector<uint64_t>{0x999});
      break;
  }
  EXPECT_EQ(descriptor_view(tracker, heap, 3).handle, c.is_view ? 0x777u : 0u);
  host::buffer_range r = descriptor_buffer_range(tracker, heap, 3);
  if (c.is_buffer) {
    EXPECT_EQ(r.buffer.handle, 0xB0Fu);
    EXPECT_EQ(r.offset, 256u);
    EXPECT_EQ(r.size, 1024u);
  } else {
    EXPECT_TRUE(is_empty_range(r));
  }
  // The neighbours stay fresh.
  EXPECT_EQ(descriptor_view(tracker, heap, 2).handle, 0u);
  EXPECT_TRUE(is_empty_range(descriptor_buffer_range(tracker, heap, 4)));
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorTypes,
                         ::testing::Values(TypeCase{"sampler", D::sampler, false, false},
                                           TypeCase{"sampler_with_view", D::sampler_with_resource_view, true, false},
                                           TypeCase{"texture_view", D::shader_resource_view, true, false},
                                           TypeCase{"unordered_access", D::unordered_access_view, true, false},
                                           TypeCase{"buffer_view", D::buffer_shader_resource_view, true, false},
                                           TypeCase{"buffer_uav", D::buffer_unordered_access_view, true, false},
                                           TypeCase{"acceleration_structure", D::acceleration_structure, true, false},
                                           TypeCase{"constant_buffer", D::constant_buffer, false, true},
                                           TypeCase{"storage_buffer", D::shader_storage_buffer, false, true},
                                           TypeCase{"type_9", static_cast<D>(9), false, false},
                                           TypeCase{"type_10", static_cast<D>(10), false, false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(Descriptors, ASamplerOverAConstantBufferHidesTheRangeButKeepsItsSize) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(8);
  write_buffer(heap, 5, {{0xB0F}, 64, 512});
  write(heap, 5, D::sampler, std::vector<host::sampler>{{0x5A}});
  EXPECT_TRUE(is_empty_range(descriptor_buffer_range(tracker, heap, 5)));
  const tracking::TrackedDescriptor& d = tracking::find_heap(tracker, heap)->array.load()[5];
  EXPECT_EQ(d.type.get(), 0u);
  EXPECT_EQ(d.sampler_or_buffer.get(), 0x5Au);
  EXPECT_EQ(d.view_or_offset.get(), 64u);  // a sampler write leaves the other fields as they were
  EXPECT_EQ(d.size.get(), 512u);
}

TEST_F(Descriptors, ABatchFillsConsecutiveEntriesFromTheTablesPlace) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(32);
  host::descriptor_table_update u;
  std::vector<host::resource_view> views = {{0x10}, {0x11}, {0x12}};
  u.table = device->table_at(heap, 8);
  u.binding = 2;
  u.array_offset = 1;
  u.count = 3;
  u.type = D::shader_resource_view;
  u.descriptors = views.data();
  device->game_update_descriptors(1, &u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(descriptor_view(tracker, heap, 11 + i).handle, 0x10u + i);
  EXPECT_EQ(descriptor_view(tracker, heap, 10).handle, 0u);
  EXPECT_EQ(descriptor_view(tracker, heap, 14).handle, 0u);
}

// ---- Capacity ----------------------------------------------------------------------------------

TEST_F(Descriptors, TheFirstWriteCoversTheWholeHeapAndTheCapacityBoundsQueries) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(64);
  write_views(heap, 0, {{0x1}});
  EXPECT_EQ(capacity(heap), 64u);
  write_views(heap, 63, {{0x63}});
  write_buffer(heap, 62, {{0xB}, 0, 16});
  struct {
    uint32_t index;
    uint64_t view;
  } cases[] = {{0, 0x1}, {63, 0x63}, {64, 0}, {65, 0}, {UINT32_MAX, 0}};
  for (const auto& c : cases) EXPECT_EQ(descriptor_view(tracker, heap, c.index).handle, c.view) << c.index;
  EXPECT_EQ(descriptor_buffer_range(tracker, heap, 62).size, 16u);
  EXPECT_TRUE(is_empty_range(descriptor_buffer_range(tracker, heap, 64)));
  EXPECT_EQ(capacity(heap), 64u);  // no growth for writes inside the heap
}

// The event fuzzer's first find: a write or copy at an offset far past a heap's end grew the
// heap's array to the offset (a table offset near 2^32 asked for 128 GiB and ended the process).
TEST_F(Descriptors, AWriteOrCopyPastTheEndOfAHeapOfKnownSizeIsNotKept) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(64);
  write_views(heap, 0, {{0x1}});
  struct {
    const char* label;
    uint32_t index;
    uint32_t count;
  } cases[] = {{"last_two_past_the_end", 63, 2}, {"just_past", 64, 1}, {"far_past", 0xFFFFFF00u, 8}};
  for (const auto& c : cases) {
    write_views(heap, c.index, std::vector<host::resource_view>(c.count, {0x77}));
    copy(heap, 0, heap, c.index, c.count);
    EXPECT_EQ(capacity(heap), 64u) << c.label;
  }
  EXPECT_EQ(descriptor_view(tracker, heap, 0).handle, 0x1u);
  EXPECT_EQ(descriptor_view(tracker, heap, 63).handle, 0u) << "a write that runs past the end is not kept at all";
  host::descriptor_heap fresh = device->make_descriptor_heap(8);
  write_views(fresh, 0xFFFFFF00u, {{0x2}});
  EXPECT_EQ(tracking::find_heap(tracker, fresh), nullptr) << "nothing allocated for a heap only written past its end";
}

TEST_F(Descriptors, AHeapOfUnknownSizeGrowsAndKeepsItsEntries) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(0);  // the device cannot tell its size
  write_views(heap, 2, {{0x2}});
  EXPECT_EQ(capacity(heap), 3u);
  EXPECT_EQ(descriptor_view(tracker, heap, 3).handle, 0u);
  const tracking::TrackedDescriptor* first = tracking::find_heap(tracker, heap)->array.load();
  write_views(heap, 40, {{0x40}});
  EXPECT_EQ(capacity(heap), 41u);
  EXPECT_NE(tracking::find_heap(tracker, heap)->array.load(), first);
  EXPECT_EQ(first[2].view_or_offset.get(), 0x2u);  // the old array stays alive for readers
  EXPECT_EQ(descriptor_view(tracker, heap, 2).handle, 0x2u);
  EXPECT_EQ(descriptor_view(tracker, heap, 40).handle, 0x40u);
  EXPECT_EQ(descriptor_view(tracker, heap, 20).handle, 0u);
}

TEST_F(Descriptors, The385thHeapIsNotTrackedAndTheFirst384Still) {
  start();
  std::vector<host::descriptor_heap> heaps;
  for (uint32_t i = 0; i < tracking::max_heaps + 1; ++i) {
    heaps.push_back(device->make_descriptor_heap(4));
    write_views(heaps.back(), 1, {{0x1000 + i}});
  }
  for (uint32_t i = 0; i < tracking::max_heaps; ++i)
    ASSERT_EQ(descriptor_view(tracker, heaps[i], 1).handle, 0x1000u + i) << "heap " << i;
  const host::descriptor_heap last = heaps.back();
  EXPECT_EQ(descriptor_view(tracker, last, 1).handle, 0u);
  EXPECT_EQ(tracking::find_heap(tracker, last), nullptr);
  copy(heaps[0], 1, last, 0, 1);  // a copy into it is not recorded either
  EXPECT_EQ(descriptor_view(tracker, last, 0).handle, 0u);
  {
    std::lock_guard<std::mutex> g(tracker->writers_lock);
    EXPECT_EQ(tracker->heaps_used, tracking::max_heaps);
  }
}

TEST_F(Descriptors, AnUnresolvableTableIsNotRecorded) {
  start();
  host::descriptor_table_update u;
  std::vector<host::resource_view> views = {{0x1}};
  u.table = {0};  // the device finds no heap for it
  u.count = 1;
  u.type = D::shader_resource_view;
  u.descriptors = views.data();
  device->game_update_descriptors(1, &u);
  u.descriptors = nullptr;  // a batch without its array is skipped, not read
  u.table = device->table_at(device->make_descriptor_heap(4), 0);
  device->game_update_descriptors(1, &u);
  std::lock_guard<std::mutex> g(tracker->writers_lock);
  EXPECT_EQ(tracker->heaps_used, 0u);
  EXPECT_EQ(descriptor_view(nullptr, {0x1}, 0).handle, 0u);
}

TEST_F(Descriptors, SlotsFollowTheHandleFunctionAndCollisionsProbeOn) {
  start();
  // Heaps whose handles land on the same first slot: the later ones take the following slots.
  std::map<uint32_t, std::vector<host::descriptor_heap>> by_slot;
  std::vector<host::descriptor_heap> colliding;
  for (int i = 0; i < 2000 && colliding.empty(); ++i) {
    host::descriptor_heap h = device->make_descriptor_heap(2);
    auto& same = by_slot[tracking::heap_slot(h.handle)];
    same.push_back(h);
    if (same.size() == 2) colliding = same;
  }
  ASSERT_EQ(colliding.size(), 2u);
  write_views(colliding[0], 0, {{0xA}});
  write_views(colliding[1], 0, {{0xB}});
  const uint32_t slot = tracking::heap_slot(colliding[0].handle);
  EXPECT_EQ(tracker->keys[slot].load(), colliding[0].handle);
  EXPECT_EQ(tracker->keys[(slot + 1) % tracking::heap_slots].load(), colliding[1].handle);
  EXPECT_EQ(descriptor_view(tracker, colliding[0], 0).handle, 0xAu);
  EXPECT_EQ(descriptor_view(tracker, colliding[1], 0).handle, 0xBu);
  EXPECT_EQ(tracking::heap_slot(0x40), static_cast<uint32_t>(0x9E3779B97F4A7C15ull >> 55));
}

// ---- Copies -----------------------------------------------------------------------------------

TEST_F(Descriptors, ACopyMovesWholeEntries) {
  start();
  host::descriptor_heap src = device->make_descriptor_heap(16), dst = device->make_descriptor_heap(16);
  write_views(src, 4, {{0x40}, {0x41}});
  write_buffer(src, 6, {{0xB0}, 32, 64});
  copy(src, 4, dst, 10, 3);
  EXPECT_EQ(descriptor_view(tracker, dst, 10).handle, 0x40u);
  EXPECT_EQ(descriptor_view(tracker, dst, 11).handle, 0x41u);
  host::buffer_range r = descriptor_buffer_range(tracker, dst, 12);
  EXPECT_EQ(r.buffer.handle, 0xB0u);
  EXPECT_EQ(r.offset, 32u);
  EXPECT_EQ(r.size, 64u);
}

TEST_F(Descriptors, ACopyFromAHeapNeverWrittenLeavesFreshEntries) {
  start();
  host::descriptor_heap never = device->make_descriptor_heap(16), dst = device->make_descriptor_heap(16);
  write_views(dst, 0, {{0x1}, {0x2}});
  write_buffer(dst, 2, {{0xB}, 8, 8});
  copy(never, 0, dst, 0, 3);
  EXPECT_EQ(descriptor_view(tracker, dst, 0).handle, 0u);
  EXPECT_EQ(descriptor_view(tracker, dst, 1).handle, 0u);
  EXPECT_TRUE(is_empty_range(descriptor_buffer_range(tracker, dst, 2)));
  const tracking::TrackedDescriptor& d = tracking::find_heap(tracker, dst)->array.load()[2];
  EXPECT_EQ(d.size.get(), UINT64_MAX);
  EXPECT_EQ(d.sampler_or_buffer.get(), 0u);
  EXPECT_EQ(tracking::find_heap(tracker, never), nullptr);  // the source is not created by a copy
}

TEST_F(Descriptors, ACopyReachingPastTheSourcesCapacityFreshensTheRest) {
  start();
  host::descriptor_heap src = device->make_descriptor_heap(0), dst = device->make_descriptor_heap(16);
  write_views(src, 0, {{0x1}, {0x2}, {0x3}});  // capacity 3
  write_views(dst, 0, {{0xA}, {0xB}, {0xC}, {0xD}, {0xE}});
  copy(src, 1, dst, 0, 4);
  const uint64_t expected[5] = {0x2, 0x3, 0, 0, 0xE};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(descriptor_view(tracker, dst, i).handle, expected[i]) << i;
}

TEST_F(Descriptors, OverlappingCopiesWithinOneHeapMoveLikeMemmove) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(16);
  write_views(heap, 0, {{0x0}, {0x1}, {0x2}, {0x3}, {0x4}});
  copy(heap, 0, heap, 2, 5);  // forwards over itself
  const uint64_t forwards[7] = {0x0, 0x1, 0x0, 0x1, 0x2, 0x3, 0x4};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(descriptor_view(tracker, heap, i).handle, forwards[i]) << i;
  copy(heap, 2, heap, 0, 5);  // backwards over itself
  const uint64_t backwards[7] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x3, 0x4};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(descriptor_view(tracker, heap, i).handle, backwards[i]) << i;
}

// ---- Devices ----------------------------------------------------------------------------------

TEST_F(Descriptors, ANonD3D12DeviceHasNoTrackerAndIsLeftAlone) {
  ASSERT_TRUE(attach());
  sim::Device* vulkan = host->create_device(host::device_api::vulkan);
  EXPECT_EQ(tracking::tracker_of(vulkan), nullptr);
  host::descriptor_heap heap = vulkan->make_descriptor_heap(4);
  std::vector<host::resource_view> views = {{0x1}};
  host::descriptor_table_update u{vulkan->table_at(heap, 0), 0, 0, 1, D::shader_resource_view, views.data()};
  vulkan->game_update_descriptors(1, &u);
  host::descriptor_table_copy c{vulkan->table_at(heap, 0), 0, 0, vulkan->table_at(heap, 1), 0, 0, 1};
  vulkan->game_copy_descriptors(1, &c);
  host->destroy_device(vulkan);
  std::lock_guard<std::mutex> g(addon().tracking.descriptors.live_lock);
  EXPECT_TRUE(addon().tracking.descriptors.live.empty());
}

TEST_F(Descriptors, DestroyingTheDeviceFreesItsTracker) {
  start();
  write_views(device->make_descriptor_heap(8), 0, {{0x1}});  // this thread now has the tracker cached
  host->destroy_device(device);
  {
    std::lock_guard<std::mutex> g(addon().tracking.descriptors.live_lock);
    EXPECT_TRUE(addon().tracking.descriptors.live.empty());
  }
  // The next device (the simulated host may put it where the old one was) has a tracker of its
  // own, which the cached one must not stand in for.
  device = host->create_device();
  tracker = tracking::tracker_of(device);
  ASSERT_NE(tracker, nullptr);
  const host::descriptor_heap heap = device->make_descriptor_heap(8);
  write_views(heap, 0, {{0x2}});
  EXPECT_EQ(descriptor_view(tracker, heap, 0).handle, 0x2u);
}

TEST_F(Descriptors, TwoDevicesKeepTheirOwnCopies) {
#ifdef _WIN32
  GTEST_SKIP() << "a heap's handle is its native object's address here, so two devices never share one";
#endif
  start();
  sim::Device* other = host->create_device();
  tracking::DescriptorTracker* other_tracker = tracking::tracker_of(other);
  ASSERT_NE(other_tracker, nullptr);
  ASSERT_NE(other_tracker, tracker);
  EXPECT_NE(other_tracker->generation, tracker->generation);
  host::descriptor_heap a = device->make_descriptor_heap(4), b = other->make_descriptor_heap(4);
  ASSERT_EQ(a.handle, b.handle);  // the simulated devices number their heaps alike
  write_views(a, 0, {{0xAAA}});
  EXPECT_EQ(descriptor_view(tracker, a, 0).handle, 0xAAAu);  // cached for this thread
  EXPECT_EQ(descriptor_view(other_tracker, b, 0).handle, 0u);
}

// A tracker destroyed and replaced by a new one at the very same address: the calling thread's
// cache still names the old tracker's address and heap, yet must not answer for the new one.
TEST_F(Descriptors, TheCacheNeverAnswersForANewTrackerAtTheOldAddress) {
  sim::Device* d = host->create_device();  // made before attach: no tracker of its own
  ASSERT_TRUE(attach());
  device = d;
  // Two heaps whose handles probe the same slot first.
  std::map<uint32_t, host::descriptor_heap> first_by_slot;
  host::descriptor_heap cached, intruder;
  for (int i = 0; i < 2000 && intruder.handle == 0; ++i) {
    host::descriptor_heap h = device->make_descriptor_heap(8);
    auto [it, fresh] = first_by_slot.emplace(tracking::heap_slot(h.handle), h);
    if (!fresh) cached = it->second, intruder = h;
  }
  ASSERT_NE(intruder.handle, 0u);

  // The trackers below stand in the add-on object's list of its own, as those it makes do: a
  // device's private data is taken for its tracker only then.
  // (Taken out again on every way out of the test: the add-on object frees what its list holds.)
  tracking::DescriptorTrackingState& state = addon().tracking.descriptors;
  auto own = [&](tracking::DescriptorTracker* t) {
    std::lock_guard<std::mutex> guard(state.live_lock);
    state.live.push_back(t);
  };
  auto disown = [&](tracking::DescriptorTracker* t) {
    std::lock_guard<std::mutex> guard(state.live_lock);
    state.live.erase(std::remove(state.live.begin(), state.live.end(), t), state.live.end());
  };
  alignas(tracking::DescriptorTracker) unsigned char storage[sizeof(tracking::DescriptorTracker)];
  struct DisownAtExit {
    std::function<void()> run;
    ~DisownAtExit() { run(); }
  } at_exit{[&] { disown(reinterpret_cast<tracking::DescriptorTracker*>(storage)); }};
  auto* old_tracker = new (storage) tracking::DescriptorTracker(device, tracking::new_tracker_generation());
  own(old_tracker);
  device->set_private_data(tracking::descriptor_tracker_id, reinterpret_cast<uintptr_t>(old_tracker));
  write_views(cached, 3, {{0x01D}});
  ASSERT_EQ(descriptor_view(old_tracker, cached, 3).handle, 0x01Du);  // now in this thread's cache
  device->set_private_data(tracking::descriptor_tracker_id, 0);
  disown(old_tracker);
  old_tracker->~DescriptorTracker();

  auto* new_tracker = new (storage) tracking::DescriptorTracker(device, tracking::new_tracker_generation());
  ASSERT_EQ(static_cast<void*>(new_tracker), static_cast<void*>(storage));
  own(new_tracker);
  device->set_private_data(tracking::descriptor_tracker_id, reinterpret_cast<uintptr_t>(new_tracker));
  // The intruder takes the slot where the old tracker kept `cached` (written on another thread,
  // so this thread's cache still names `cached`); a cache that went by address alone would now
  // answer the intruder's descriptor for `cached`.
  std::thread writer([&] { write_views(intruder, 3, {{0xBAD}}); });
  writer.join();
  ASSERT_EQ(new_tracker->keys[tracking::heap_slot(cached.handle)].load(), intruder.handle);
  EXPECT_EQ(tracking::find_heap(new_tracker, cached), nullptr);
  EXPECT_EQ(descriptor_view(new_tracker, cached, 3).handle, 0u);
  EXPECT_TRUE(is_empty_range(descriptor_buffer_range(new_tracker, cached, 3)));
  EXPECT_EQ(descriptor_view(new_tracker, intruder, 3).handle, 0xBADu);
  device->set_private_data(tracking::descriptor_tracker_id, 0);
  disown(new_tracker);
  new_tracker->~DescriptorTracker();
}

// ---- Registration ---------------------------------------------------------------------------

TEST_F(Descriptors, FourHandlersRegisterInOrderAndUnregisterAlone) {
  ASSERT_TRUE(attach());
  // The tracker's four parts, each in its event's row where the tracker registered it: after the
  // core's device part, before the device removal's; the pipeline registry's four rows follow the
  // tracker's own events.
  const struct {
    host::event e;
    std::vector<std::string> parts;
  } rows[] = {
      {host::event::init_device, {"core::on_init_device", "tracking::on_init_device", "diagnostics::on_init_device"}},
      {host::event::destroy_device,
       {"tracking::on_destroy_device", "renderer::wait_for_build_on", "diagnostics::on_destroy_device"}},
      {host::event::copy_descriptor_tables, {"tracking::on_copy_descriptor_tables"}},
      {host::event::update_descriptor_tables, {"tracking::on_update_descriptor_tables"}},
      {host::event::init_pipeline, {"tracking::on_init_pipeline"}},
      {host::event::destroy_pipeline, {"tracking::on_destroy_pipeline"}},
      {host::event::init_pipeline_layout, {"tracking::on_init_pipeline_layout"}},
      {host::event::destroy_pipeline_layout, {"tracking::on_destroy_pipeline_layout"}},
  };
  for (const auto& row : rows) EXPECT_EQ(core::part_names(row.e), row.parts) << static_cast<uint32_t>(row.e);
  std::vector<host::event> order;
  for (const auto& [ev, fn] : host->registrations()) order.push_back(ev);
  auto at = std::find(order.begin(), order.end(), host::event::copy_descriptor_tables);
  ASSERT_NE(at, order.end());
  ASSERT_GE(at - order.begin(), 1);
  ASSERT_GE(order.end() - at, 6);
  const std::vector<host::event> expected = {host::event::destroy_device,           host::event::copy_descriptor_tables,
                                             host::event::update_descriptor_tables, host::event::init_pipeline,
                                             host::event::destroy_pipeline,         host::event::init_pipeline_layout,
                                             host::event::destroy_pipeline_layout};
  EXPECT_EQ(std::vector<host::event>(at - 1, at + 6), expected);

  const host::event all[] = {host::event::init_device, host::event::destroy_device, host::event::copy_descriptor_tables,
                             host::event::update_descriptor_tables, host::event::init_pipeline};
  size_t before[5];
  for (int i = 0; i < 5; ++i) before[i] = host->handler_count(all[i]);
  const int calls = host->unregister_event_calls;
  core::unregister_descriptor_rows();
  EXPECT_EQ(host->unregister_event_calls - calls, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(host->handler_count(all[i]), before[i] - 1) << i;
  EXPECT_EQ(host->handler_count(all[4]), before[4]);
  EXPECT_EQ(host->handler_count(host::event::update_descriptor_tables), 0u);
}

TEST_F(Descriptors, HandlersCountUnderDescriptors) {
  start();
  host::descriptor_heap heap = device->make_descriptor_heap(4);
  addon().base.timing.on.store(true);
  base::HandlerTiming* mine = base::thread_timing();
  auto& calls = mine->counters[base::category_count + static_cast<int>(base::Category::descriptors)];
  const uint64_t before = calls.load();
  write_views(heap, 0, {{0x1}});
  copy(heap, 0, heap, 1, 1);
  addon().base.timing.on.store(false);
  EXPECT_EQ(calls.load() - before, 2u);
}

}  // namespace
