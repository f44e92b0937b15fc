// The simulated host's addresses and handles: a destroyed object's goes to the next object of its
// kind (the one freed last first), unless fresh addresses were asked for; a creation that fails
// keeps the freed one for the next. So a record the add-on keeps past an object's end meets the
// object that takes its place, in every build.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "sim/host/sim_host.hpp"

#if defined(SIM_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct KindCase {
  const char* label;
  uint64_t (*make)(sim::Host& host, sim::Device* device);  // 0 when refused
  void (*destroy)(sim::Host& host, sim::Device* device, uint64_t handle);
  void (*refuse_next)(sim::Device* device);  // the next creation of the kind fails (null: the host cannot refuse it)
};

host::resource_view_desc texture_view() {
  host::resource_view_desc d;
  d.type = host::resource_view_type::texture_2d;
  d.format = host::fmt::r32_float;
  return d;
}

host::pipeline_layout_param push_b0() {
  host::pipeline_layout_param p;
  p.type = host::pipeline_layout_param_type::push_descriptors;
  p.push_descriptors = {0, 0, 0, 1, host::stage::all_graphics, 1, host::descriptor_type::constant_buffer};
  return p;
}

const KindCase kinds[] = {
    {"command list",
     [](sim::Host& h, sim::Device* d) {
       return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h.create_command_list(d)));
     },
     [](sim::Host& h, sim::Device*, uint64_t l) { h.destroy_command_list(reinterpret_cast<sim::CommandList*>(l)); },
     nullptr},
    {"effect runtime",
     [](sim::Host& h, sim::Device* d) {
       return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h.create_effect_runtime(d, nullptr, 64, 64)));
     },
     [](sim::Host& h, sim::Device*, uint64_t r) { h.destroy_effect_runtime(reinterpret_cast<sim::EffectRuntime*>(r)); },
     nullptr},
    {"resource",
     [](sim::Host&, sim::Device* d) {
       host::resource_desc desc;
       desc.type = host::resource_type::buffer;
       desc.buffer.size = 256;
       host::resource r;
       return d->create_resource(desc, nullptr, host::usage::undefined, &r, nullptr) ? r.handle : 0;
     },
     [](sim::Host&, sim::Device* d, uint64_t r) { d->destroy_resource(host::resource{r}); },
     [](sim::Device* d) { d->fail_resource_creations = 1; }},
    {"view",
     [](sim::Host&, sim::Device* d) {
       // Each view of a texture of its own, kept for the device's life: only the views come and go.
       const host::resource t = d->make_texture(16, 16, 1, host::fmt::r32_float, host::usage::shader_resource);
       host::resource_view v;
       return d->create_resource_view(t, host::usage::shader_resource, texture_view(), &v) ? v.handle : 0;
     },
     [](sim::Host&, sim::Device* d, uint64_t v) { d->destroy_resource_view(host::resource_view{v}); },
     [](sim::Device* d) { d->fail_view_creations = 1; }},
    {"pipeline",
     [](sim::Host&, sim::Device* d) {
       host::pipeline p;
       return d->create_pipeline(host::pipeline_layout{}, 0, nullptr, &p) ? p.handle : 0;
     },
     [](sim::Host&, sim::Device* d, uint64_t p) { d->destroy_pipeline(host::pipeline{p}); },
     [](sim::Device* d) { d->fail_pipeline_creations = 1; }},
    {"layout",
     [](sim::Host&, sim::Device* d) {
       const host::pipeline_layout_param p = push_b0();
       host::pipeline_layout l;
       return d->create_pipeline_layout(1, &p, &l) ? l.handle : 0;
     },
     [](sim::Host&, sim::Device* d, uint64_t l) { d->destroy_pipeline_layout(host::pipeline_layout{l}); },
     [](sim::Device* d) { d->fail_layout_creations = 1; }},
};

class SimAddressesTest : public ::testing::Test {
 protected:
  sim::Host host;
  sim::Device* device = host.create_device();
};

TEST_F(SimAddressesTest, ADestroyedObjectsAddressGoesToTheNextOfItsKindTheOneFreedLastFirst) {
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.label);
    const uint64_t a = k.make(host, device), b = k.make(host, device), c = k.make(host, device);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(std::set<uint64_t>({a, b, c}).size(), 3u) << "live objects share no address";
    k.destroy(host, device, a);
    k.destroy(host, device, c);
    const uint64_t first = k.make(host, device), second = k.make(host, device), third = k.make(host, device);
    EXPECT_EQ(first, c) << "the one freed last first";
    EXPECT_EQ(second, a);
    EXPECT_EQ(std::set<uint64_t>({b, first, second, third}).size(), 4u) << "with none freed, a new address";
    for (uint64_t h : {b, first, second, third}) k.destroy(host, device, h);
  }
}

TEST_F(SimAddressesTest, WithFreshAddressesNoObjectTakesAnAddressUsedBefore) {
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.label);
    host.fresh_addresses(false);
    std::set<uint64_t> used;
    std::vector<uint64_t> live;
    for (int i = 0; i < 4; ++i) live.push_back(k.make(host, device));
    for (uint64_t h : live) {
      used.insert(h);
      k.destroy(host, device, h);
    }
    host.fresh_addresses(true);
    for (int i = 0; i < 4; ++i) {
      const uint64_t h = k.make(host, device);
      ASSERT_NE(h, 0u);
      EXPECT_TRUE(used.insert(h).second) << "an address handed out again: " << sim::hex_text(h);
      k.destroy(host, device, h);
    }
  }
}

TEST_F(SimAddressesTest, ARefusedCreationKeepsTheFreedHandleForTheNext) {
  for (const KindCase& k : kinds) {
    if (k.refuse_next == nullptr) continue;
    SCOPED_TRACE(k.label);
    const uint64_t a = k.make(host, device);
    ASSERT_NE(a, 0u);
    k.destroy(host, device, a);
    k.refuse_next(device);
    EXPECT_EQ(k.make(host, device), 0u) << "refused";
    const uint64_t next = k.make(host, device);
    EXPECT_EQ(next, a);
    k.destroy(host, device, next);
  }
}

TEST_F(SimAddressesTest, DestroyingWhatIsNotThereFreesNoHandle) {
  for (const KindCase& k : kinds) {
    if (k.refuse_next == nullptr) continue;  // the host's own objects are destroyed only by their owner
    SCOPED_TRACE(k.label);
    const uint64_t a = k.make(host, device);
    ASSERT_NE(a, 0u);
    k.destroy(host, device, a);
    k.destroy(host, device, a);  // twice: the second names nothing
    const uint64_t first = k.make(host, device), second = k.make(host, device);
    EXPECT_EQ(first, a);
    EXPECT_NE(second, a) << "two live objects under one handle";
    k.destroy(host, device, first);
    k.destroy(host, device, second);
  }
}

#if defined(SIM_ADDRESS_SANITIZER)
// The memory of a destroyed list stays reported as freed until the next list is made in it, so a
// handler that touches a list after its end is still caught.
TEST_F(SimAddressesTest, ADestroyedListsMemoryIsPoisonedUntilTheNextListTakesIt) {
  sim::CommandList* list = host.create_command_list(device);
  host.destroy_command_list(list);
  EXPECT_TRUE(__asan_address_is_poisoned(list));
  sim::CommandList* next = host.create_command_list(device);
  ASSERT_EQ(next, list);
  EXPECT_FALSE(__asan_address_is_poisoned(next));
  host.destroy_command_list(next);
}
#endif

}  // namespace
