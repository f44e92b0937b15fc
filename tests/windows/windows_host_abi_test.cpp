// The add-on's calls of the host as the Windows compiler makes them, against host objects laid
// out the way the host's compiler (MSVC) lays them out.
//
// Each host object here is one pointer to a table of slots, sized and filled slot by slot from
// tests/data/host-abi-vtables.tsv; every slot holds a plain function that takes the object
// first. On Windows x64 that is exactly how MSVC calls a member function: `this` in RCX, then,
// for a method returning a structure, the result pointer in RDX, then the arguments. A call
// declared the wrong way on our side (wrong slot, result pointer in the wrong place, a missing
// parameter) reaches the wrong function or hands it the wrong registers. The UI table is 421
// plain functions in the order of host-abi-imgui.tsv; its va_list entries format with vsnprintf,
// so a variadic call in their place would print garbage.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "core/core_handlers.hpp"
#include "core/core_overlay.hpp"
#include "frame/frame_depth_copy.hpp"
#include "platform/host_api.hpp"
#include "platform/ui_table.hpp"
#include "support/host_abi_tables.hpp"

namespace {

// ---- Host objects in the host's layout ----------------------------------------------------------

class HostObject;

// What the host's compiler sees: the slot table first.
struct ObjectLayout {
  void* const* slots;  // the object's vtable
  HostObject* owner;   // reached by the slot functions through `this`
};

// What one slot function saw.
struct Seen {
  int slot = -1;
  const void* self = nullptr;
  const void* result = nullptr;  // the result pointer of a by-value slot
  uint64_t args[6] = {};
};

class HostObject {
 public:
  explicit HostObject(const std::string& interface_name);
  // Puts `fn` into the slot the host's table gives `method`.
  void set(const std::string& method, void* fn) {
    const int slot = test::vtable_slot(interface_name_, method);
    ASSERT_GE(slot, 0) << interface_name_ << "::" << method;
    slots_[static_cast<size_t>(slot)] = fn;
  }
  int slot(const std::string& method) const { return test::vtable_slot(interface_name_, method); }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(&layout_);
  }
  const void* address() const { return &layout_; }

  std::vector<Seen> seen;        // every slot called, in order
  std::vector<uint8_t> pattern;  // what the by-value slots write through their result pointer
  std::vector<uint8_t> bytes;    // what a slot read from a structure it was handed
  uint64_t answer = 0;           // what a slot returns or writes back
  uint64_t first_argument = 0;   // the first argument a by-value call passes after its result
  HostObject* device = nullptr;  // what get_device answers

 private:
  std::string interface_name_;
  std::vector<void*> slots_;
  ObjectLayout layout_;
};

HostObject* owner(const void* self) { return static_cast<const ObjectLayout*>(self)->owner; }

// Every slot that is not set for a case: records its number and answers 0.
template <size_t Slot>
uint64_t any_slot(const void* self) {
  owner(self)->seen.push_back({static_cast<int>(Slot), self});
  return 0;
}

template <size_t... Slot>
std::vector<void*> any_slots(std::index_sequence<Slot...>) {
  return {reinterpret_cast<void*>(&any_slot<Slot>)...};
}

HostObject::HostObject(const std::string& interface_name)
    : interface_name_(interface_name), slots_(any_slots(std::make_index_sequence<80>())) {
  slots_.resize(test::vtable_sizes().at(interface_name));
  layout_ = {slots_.data(), this};
}

// A slot that returns a structure by value, compiled the host's way: (this, result, arguments).
// It writes the object's pattern through the result pointer and returns it.
template <int Slot>
void* by_value_slot(const void* self, void* result, uint64_t a, uint64_t b) {
  HostObject* o = owner(self);
  o->seen.push_back({Slot, self, result, {a, b}});
  // A caller that put the result pointer elsewhere hands over its first argument here instead:
  // the host would write through it and crash; this one records the call and writes nothing.
  if (reinterpret_cast<uint64_t>(result) != o->first_argument)
    std::memcpy(result, o->pattern.data(), o->pattern.size());
  return result;
}

std::vector<uint8_t> pattern_of(size_t size) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(0xA1 + i);
  return p;
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
uint64_t u64_at(const std::vector<uint8_t>& b, size_t offset) {
  uint64_t v = 0;
  std::memcpy(&v, b.data() + offset, 8);
  return v;
}

class HostAbiCalls : public ::testing::Test {
 protected:
  void SetUp() override { addon_reset(); }
};

// ---- Structures returned by value ---------------------------------------------------------------

const char effect_name[] = "Gloamveil.fx";
const char variable_name[] = "GLMV_CSM0";

struct ByValueCase {
  const char* label;
  const char* interface_name;
  const char* method;
  size_t size;  // bytes of the structure returned
  std::function<std::vector<uint8_t>(HostObject&)> call;
  uint64_t a, b;    // the arguments the slot must see after the result pointer
  uint64_t a_bits;  // how much of the first argument's register counts (an index is 32 bits)
};

TEST_F(HostAbiCalls, ByValueSlotsGetTheResultPointerRightAfterThis) {
  const auto name_a = reinterpret_cast<uint64_t>(effect_name), name_b = reinterpret_cast<uint64_t>(variable_name);
  const ByValueCase cases[] = {
      {"device get_resource_desc", "device", "get_resource_desc", 48,
       [](HostObject& o) { return bytes_of(o.as<host::device>()->resource_desc_of({0x7F00'0000'1234})); },
       0x7F00'0000'1234, 0, ~0ull},
      {"device get_resource_from_view", "device", "get_resource_from_view", 8,
       [](HostObject& o) { return bytes_of(o.as<host::device>()->resource_of({0x7F00'0000'5678})); }, 0x7F00'0000'5678,
       0, ~0ull},
      {"device get_resource_view_desc", "device", "get_resource_view_desc", 24,
       [](HostObject& o) { return bytes_of(o.as<host::device>()->view_desc_of({0x7F00'0000'9ABC})); }, 0x7F00'0000'9ABC,
       0, ~0ull},
      {"swapchain get_back_buffer", "swapchain", "get_back_buffer", 8,
       [](HostObject& o) { return bytes_of(o.as<host::swapchain>()->back_buffer(2)); }, 2, 0, 0xFFFFFFFF},
      {"effect_runtime get_back_buffer", "effect_runtime", "get_back_buffer", 8,
       [](HostObject& o) { return bytes_of(o.as<host::effect_runtime>()->back_buffer(1)); }, 1, 0, 0xFFFFFFFF},
      {"effect_runtime find_uniform_variable", "effect_runtime", "find_uniform_variable", 8,
       [](HostObject& o) {
         return bytes_of(o.as<host::effect_runtime>()->uniform_variable_named(effect_name, variable_name));
       },
       name_a, name_b, ~0ull},
      {"effect_runtime find_texture_variable", "effect_runtime", "find_texture_variable", 8,
       [](HostObject& o) {
         return bytes_of(o.as<host::effect_runtime>()->texture_variable_named(effect_name, variable_name));
       },
       name_a, name_b, ~0ull},
      {"effect_runtime find_technique", "effect_runtime", "find_technique", 8,
       [](HostObject& o) {
         return bytes_of(o.as<host::effect_runtime>()->technique_named(effect_name, variable_name));
       },
       name_a, name_b, ~0ull},
  };
  for (const ByValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    HostObject o(c.interface_name);
    const int slot = o.slot(c.method);
    ASSERT_GE(slot, 0);
    // One function per slot number, so that what arrives says where it went.
    void* fn = nullptr;
    switch (slot) {
      case 5:
        fn = reinterpret_cast<void*>(&by_value_slot<5>);
        break;
      case 10:
        fn = reinterpret_cast<void*>(&by_value_slot<10>);
        break;
      case 13:
        fn = reinterpret_cast<void*>(&by_value_slot<13>);
        break;
      case 14:
        fn = reinterpret_cast<void*>(&by_value_slot<14>);
        break;
      case 20:
        fn = reinterpret_cast<void*>(&by_value_slot<20>);
        break;
      case 37:
        fn = reinterpret_cast<void*>(&by_value_slot<37>);
        break;
      case 48:
        fn = reinterpret_cast<void*>(&by_value_slot<48>);
        break;
      default:
        FAIL() << "a by-value slot this test does not know: " << slot;
    }
    o.set(c.method, fn);
    o.pattern = pattern_of(c.size);
    o.first_argument = c.a;
    const std::vector<uint8_t> got = c.call(o);
    ASSERT_EQ(o.seen.size(), 1u) << "calls reached " << o.seen.size() << " slots";
    const Seen& s = o.seen[0];
    EXPECT_EQ(s.slot, slot);
    EXPECT_EQ(s.self, o.address()) << "`this` did not arrive first";
    EXPECT_NE(s.result, nullptr);
    EXPECT_NE(s.result, o.address());
    EXPECT_EQ(s.args[0] & c.a_bits, c.a);
    if (c.b != 0) {
      EXPECT_EQ(s.args[1], c.b);
    }
    EXPECT_EQ(got, o.pattern) << "the structure written through the result pointer did not come back";
  }
}

// ---- Resource creation: the description as the host reads it, and the fifth parameter ----------

bool create_resource_slot(const void* self, const uint8_t* desc, const void* initial_data, uint32_t initial_state,
                          uint64_t* out, void** shared_handle) {
  HostObject* o = owner(self);
  o->seen.push_back({8,
                     self,
                     nullptr,
                     {reinterpret_cast<uint64_t>(initial_data), initial_state, reinterpret_cast<uint64_t>(out),
                      reinterpret_cast<uint64_t>(shared_handle)}});
  o->bytes.assign(desc, desc + 48);
  *out = o->answer;
  return true;
}

bool create_resource_view_slot(const void* self, uint64_t resource, uint32_t usage, const uint8_t* desc,
                               uint64_t* out) {
  HostObject* o = owner(self);
  o->seen.push_back({11, self, nullptr, {resource, usage}});
  o->bytes.insert(o->bytes.end(), desc, desc + 24);  // after the resource's 48 bytes
  *out = o->answer + 1;
  return true;
}

TEST_F(HostAbiCalls, CreateResourceGetsTheHostsDescriptionAndItsFifthParameter) {
  HostObject device("device");
  device.set("create_resource", reinterpret_cast<void*>(&create_resource_slot));
  device.answer = 0xC0DE;
  host::resource_desc desc;
  desc.type = host::resource_type::texture_2d;
  desc.texture = {2560, 1440, 4, 1, host::fmt::r32_typeless, 1};
  desc.heap = host::memory_heap::gpu_only;
  desc.usage = host::usage::shader_resource | host::usage::copy_dest;
  desc.flags = host::resource_flag::shared;
  const host::subresource_data initial{};
  void* shared = reinterpret_cast<void*>(0x5AAE);
  const struct {
    const char* label;
    void** shared_handle;
  } cases[] = {{"a shared handle asked for", &shared}, {"none asked for", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    device.seen.clear();
    host::resource made;
    ASSERT_TRUE(device.as<host::device>()->create_resource(desc, &initial, host::usage::shader_resource, &made,
                                                           c.shared_handle));
    ASSERT_EQ(device.seen.size(), 1u);
    EXPECT_EQ(device.seen[0].slot, device.slot("create_resource"));
    EXPECT_EQ(device.seen[0].args[0], reinterpret_cast<uint64_t>(&initial));
    EXPECT_EQ(device.seen[0].args[1], host::usage::shader_resource);
    EXPECT_EQ(device.seen[0].args[2], reinterpret_cast<uint64_t>(&made));
    EXPECT_EQ(device.seen[0].args[3], reinterpret_cast<uint64_t>(c.shared_handle));
    EXPECT_EQ(made.handle, 0xC0DEu);
  }
  // The description at the host's offsets.
  const std::vector<uint8_t>& b = device.bytes;
  EXPECT_EQ(u32_at(b, 0), 3u);  // texture_2d
  EXPECT_EQ(u32_at(b, 8), 2560u);
  EXPECT_EQ(u32_at(b, 12), 1440u);
  EXPECT_EQ(u32_at(b, 16) & 0xFFFF, 4u);  // depth_or_layers
  EXPECT_EQ(u32_at(b, 16) >> 16, 1u);     // levels
  EXPECT_EQ(u32_at(b, 20), host::fmt::r32_typeless);
  EXPECT_EQ(u32_at(b, 24) & 0xFFFF, 1u);  // samples
  EXPECT_EQ(u32_at(b, 32), 1u);           // heap: default
  EXPECT_EQ(u32_at(b, 36), 0x4C0u);       // usage
  EXPECT_EQ(u32_at(b, 40), 0x2u);         // flags
}

TEST_F(HostAbiCalls, TheDepthCopyAsksForOneLevelOneLayerAndNoSharedHandle) {
  HostObject device("device");
  device.set("create_resource", reinterpret_cast<void*>(&create_resource_slot));
  device.set("create_resource_view", reinterpret_cast<void*>(&create_resource_view_slot));
  device.answer = 0xD0;
  host::resource_desc depth;
  depth.type = host::resource_type::texture_2d;
  depth.texture = {1920, 1080, 1, 1, host::fmt::d32_float, 1};
  {
    std::lock_guard<std::mutex> lock(addon().frame.depth_copy.lock);
    ASSERT_TRUE(frame::EnsureDepthCopy_depth_copy_locked(device.as<host::device>(), depth));
  }
  ASSERT_EQ(device.seen.size(), 2u);
  EXPECT_EQ(device.seen[0].slot, device.slot("create_resource"));
  EXPECT_EQ(device.seen[0].args[3], 0u) << "the shared handle is passed, as null";
  EXPECT_EQ(device.seen[1].slot, device.slot("create_resource_view"));
  EXPECT_EQ(device.seen[1].args[0], 0xD0u);
  EXPECT_EQ(device.seen[1].args[1], host::usage::shader_resource);
  const std::vector<uint8_t>& b = device.bytes;
  ASSERT_EQ(b.size(), 72u);
  EXPECT_EQ(u32_at(b, 8), 1920u);
  EXPECT_EQ(u32_at(b, 20), host::fmt::r32_typeless);
  EXPECT_EQ(u32_at(b, 48 + 0), 4u);  // view type texture_2d
  EXPECT_EQ(u32_at(b, 48 + 4), host::fmt::r32_float);
  EXPECT_EQ(u32_at(b, 48 + 8), 0u);   // first level
  EXPECT_EQ(u32_at(b, 48 + 12), 1u);  // levels
  EXPECT_EQ(u32_at(b, 48 + 16), 0u);  // first layer
  EXPECT_EQ(u32_at(b, 48 + 20), 1u);  // layers
  EXPECT_EQ(addon().frame.depth_copy.depth_copy.handle, 0xD0u);
  EXPECT_EQ(addon().frame.depth_copy.depth_copy_view.handle, 0xD1u);
}

// ---- Command-list calls -------------------------------------------------------------------------

void push_descriptors_slot(const void* self, uint32_t stages, uint64_t layout, uint32_t param, const uint8_t* update) {
  HostObject* o = owner(self);
  o->seen.push_back({13, self, nullptr, {stages, layout, param}});
  o->bytes.assign(update, update + 32);
  const uint8_t* first = nullptr;
  std::memcpy(&first, update + 24, sizeof(first));
  o->bytes.insert(o->bytes.end(), first, first + 24);  // the first buffer_range
}

void bind_pipeline_slot(const void* self, uint32_t stages, uint64_t pipeline) {
  owner(self)->seen.push_back({8, self, nullptr, {stages, pipeline}});
}

TEST_F(HostAbiCalls, PushDescriptorsAndBindPipelineArriveWithTheirArguments) {
  HostObject list("command_list");
  list.set("push_descriptors", reinterpret_cast<void*>(&push_descriptors_slot));
  list.set("bind_pipeline", reinterpret_cast<void*>(&bind_pipeline_slot));
  host::command_list* cl = list.as<host::command_list>();

  const host::buffer_range cb{{0xB0}, 256, 704};
  host::descriptor_table_update u;
  u.binding = 2;
  u.array_offset = 1;
  u.count = 1;
  u.type = host::descriptor_type::constant_buffer;
  u.descriptors = &cb;
  cl->push_descriptors(host::stage::compute, {0x1A70}, 3, u);
  ASSERT_EQ(list.seen.size(), 1u);
  EXPECT_EQ(list.seen[0].slot, list.slot("push_descriptors"));
  EXPECT_EQ(list.seen[0].args[0], host::stage::compute);
  EXPECT_EQ(list.seen[0].args[1], 0x1A70u);
  EXPECT_EQ(list.seen[0].args[2], 3u);
  const std::vector<uint8_t>& b = list.bytes;
  EXPECT_EQ(u32_at(b, 8), 2u);   // binding
  EXPECT_EQ(u32_at(b, 12), 1u);  // array offset
  EXPECT_EQ(u32_at(b, 16), 1u);  // count
  EXPECT_EQ(u32_at(b, 20), 6u);  // constant_buffer
  EXPECT_EQ(u64_at(b, 32), 0xB0u);
  EXPECT_EQ(u64_at(b, 40), 256u);
  EXPECT_EQ(u64_at(b, 48), 704u);

  list.seen.clear();
  cl->bind_pipeline(host::pipeline_stage::compute_shader, {0x919E});
  ASSERT_EQ(list.seen.size(), 1u);
  EXPECT_EQ(list.seen[0].slot, list.slot("bind_pipeline"));
  EXPECT_EQ(list.seen[0].args[0], host::pipeline_stage::compute_shader);
  EXPECT_EQ(list.seen[0].args[1], 0x919Eu);
}

// ---- A handler of the add-on on host objects ----------------------------------------------------

uint32_t back_buffer_count_slot(const void*) { return 3; }
uint32_t current_back_buffer_slot(const void*) { return 2; }
void* get_device_slot(const void* self) { return const_cast<void*>(owner(self)->device->address()); }

TEST_F(HostAbiCalls, TheSwapChainHandlerReadsTheBackBufferThroughTheHostsSlots) {
  HostObject device("device");
  HostObject swapchain("swapchain");
  swapchain.device = &device;
  swapchain.set("get_device", reinterpret_cast<void*>(&get_device_slot));
  swapchain.set("get_back_buffer_count", reinterpret_cast<void*>(&back_buffer_count_slot));
  swapchain.set("get_current_back_buffer_index", reinterpret_cast<void*>(&current_back_buffer_slot));
  swapchain.set("get_back_buffer", reinterpret_cast<void*>(&by_value_slot<5>));
  swapchain.pattern = bytes_of(host::resource{0xBB});
  device.set("get_resource_desc", reinterpret_cast<void*>(&by_value_slot<10>));
  host::resource_desc back;
  back.type = host::resource_type::texture_2d;
  back.texture = {3840, 2160, 1, 1, host::fmt::r8g8b8a8_unorm, 1};
  device.pattern = bytes_of(back);

  core::on_init_swapchain(swapchain.as<host::swapchain>(), false);
  // The count and index slots answer 3 and 2 without recording: a call that missed them would
  // have read 0 back buffers, or asked for another one.
  ASSERT_EQ(swapchain.seen.size(), 1u);
  EXPECT_EQ(swapchain.seen[0].slot, 5);
  EXPECT_EQ(swapchain.seen[0].args[0] & 0xFFFFFFFF, 2u) << "the current index";
  ASSERT_EQ(device.seen.size(), 1u);
  EXPECT_EQ(device.seen[0].slot, 10);
  EXPECT_EQ(device.seen[0].args[0], 0xBBu);
  EXPECT_EQ(addon().core.back_buffer_width.load(), 3840u);
  EXPECT_EQ(addon().core.back_buffer_height.load(), 2160u);
}

// ---- The UI table ---------------------------------------------------------------------------------

struct UiSeen {
  std::vector<int> entries;        // every entry called, in order
  std::vector<std::string> texts;  // what the text entries printed, labels of the others
  float size[4] = {};              // the last vector handed to an entry
};
UiSeen* g_ui = nullptr;  // the current test's record

template <size_t Index>
uint64_t any_entry() {
  g_ui->entries.push_back(static_cast<int>(Index));
  return 0;
}

template <size_t... Index>
std::vector<void*> any_entries(std::index_sequence<Index...>) {
  return {reinterpret_cast<void*>(&any_entry<Index>)...};
}

std::string formatted(const char* fmt, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof(text), fmt, args);
  return text;
}

void text_v(const char* fmt, va_list args) {
  g_ui->entries.push_back(test::ui_index("TextV"));
  g_ui->texts.push_back(formatted(fmt, args));
}
void text_disabled_v(const char* fmt, va_list args) {
  g_ui->entries.push_back(test::ui_index("TextDisabledV"));
  g_ui->texts.push_back(formatted(fmt, args));
}
void text_colored_v(const float* color, const char* fmt, va_list args) {
  g_ui->entries.push_back(test::ui_index("TextColoredV"));
  std::memcpy(g_ui->size, color, sizeof(g_ui->size));
  g_ui->texts.push_back(formatted(fmt, args));
}
void text_wrapped_v(const char* fmt, va_list args) {
  g_ui->entries.push_back(test::ui_index("TextWrappedV"));
  g_ui->texts.push_back(formatted(fmt, args));
}
void set_tooltip_v(const char* fmt, va_list args) {
  g_ui->entries.push_back(test::ui_index("SetTooltipV"));
  g_ui->texts.push_back(formatted(fmt, args));
}
void text_unformatted(const char* text, const char* text_end) {
  g_ui->entries.push_back(test::ui_index("TextUnformatted"));
  g_ui->texts.push_back(text_end == nullptr ? std::string(text) : std::string(text, text_end));
}
bool button(const char* label, const float* size) {
  g_ui->entries.push_back(test::ui_index("Button"));
  g_ui->texts.push_back(label);
  std::memcpy(g_ui->size, size, 2 * sizeof(float));
  return false;
}
bool collapsing_header(const char* label, int) {
  g_ui->entries.push_back(test::ui_index("CollapsingHeader"));
  g_ui->texts.push_back(label);
  return true;
}
// Vector returns, compiled the host's way: the result pointer first.
float* get_window_pos(float* result) {
  g_ui->entries.push_back(test::ui_index("GetWindowPos"));
  result[0] = 12.5f;
  result[1] = 25.0f;
  return result;
}
float* calc_text_size(float* result, const char* text, const char* text_end, bool, float wrap_width) {
  g_ui->entries.push_back(test::ui_index("CalcTextSize"));
  result[0] = 7.0f * static_cast<float>(text_end != nullptr ? text_end - text : std::strlen(text));
  result[1] = wrap_width;
  return result;
}

class HostAbiUi : public HostAbiCalls {
 protected:
  void SetUp() override {
    HostAbiCalls::SetUp();
    g_ui = &seen;
    entries = any_entries(std::make_index_sequence<421>());
    ASSERT_EQ(test::ui_rows().size(), entries.size());
    set("TextV", reinterpret_cast<void*>(&text_v));
    set("TextDisabledV", reinterpret_cast<void*>(&text_disabled_v));
    set("TextColoredV", reinterpret_cast<void*>(&text_colored_v));
    set("SetTooltipV", reinterpret_cast<void*>(&set_tooltip_v));
    set("TextWrappedV", reinterpret_cast<void*>(&text_wrapped_v));
    set("TextUnformatted", reinterpret_cast<void*>(&text_unformatted));
    set("Button", reinterpret_cast<void*>(&button));
    set("CollapsingHeader", reinterpret_cast<void*>(&collapsing_header));
    set("GetWindowPos", reinterpret_cast<void*>(&get_window_pos));
    set("CalcTextSize", reinterpret_cast<void*>(&calc_text_size));
  }
  void TearDown() override { g_ui = nullptr; }
  void set(const char* member, void* fn) {
    const int index = test::ui_index(member);
    ASSERT_GE(index, 0) << member;
    entries[static_cast<size_t>(index)] = fn;
  }
  const ui::imgui_table* table() const { return reinterpret_cast<const ui::imgui_table*>(entries.data()); }
  std::vector<int> positions(std::initializer_list<const char*> members) const {
    std::vector<int> out;
    for (const char* m : members) out.push_back(test::ui_index(m));
    return out;
  }

  std::vector<void*> entries;
  UiSeen seen;
};

TEST_F(HostAbiUi, FormattedTextGoesThroughTheVaListEntries) {
  const ui::imgui_table* t = table();
  t->Text("%d apples and %s", 3, "pears");
  t->TextDisabled("%.2f ms", 1.25);
  t->TextColored(ui::vec4{1, 0.5f, 0.25f, 1}, "%u%%", 42u);
  t->SetTooltip("%s", "the shader program's source");
  EXPECT_EQ(seen.entries, positions({"TextV", "TextDisabledV", "TextColoredV", "SetTooltipV"}));
  EXPECT_EQ(seen.texts,
            (std::vector<std::string>{"3 apples and pears", "1.25 ms", "42%", "the shader program's source"}));
  EXPECT_EQ(seen.size[1], 0.5f) << "the colour arrived by reference";
}

TEST_F(HostAbiUi, VectorReturnsComeBackThroughTheResultPointer) {
  const ui::imgui_table* t = table();
  ui::vec2 pos;
  t->GetWindowPos(&pos);
  ui::vec2 size;
  t->CalcTextSize(&size, "Sunweft", nullptr, false, 300.0f);
  EXPECT_EQ(seen.entries, positions({"GetWindowPos", "CalcTextSize"}));
  EXPECT_EQ(pos.x, 12.5f);
  EXPECT_EQ(pos.y, 25.0f);
  EXPECT_EQ(size.x, 49.0f);
  EXPECT_EQ(size.y, 300.0f) << "the fifth argument (a float after four others) arrived";
}

TEST_F(HostAbiUi, TheOverlayCallsTheEntriesItMeans) {
  addon().base.imgui = table();
  core::on_overlay(nullptr);
  ASSERT_FALSE(seen.entries.empty());
  EXPECT_EQ(seen.entries.front(), test::ui_index("TextDisabledV")) << "the version line comes first";
  ASSERT_FALSE(seen.texts.empty());
  EXPECT_EQ(seen.texts.front(), std::string("Sunweft ") + base::addon_version);

  // The page ends with the developer tools: the header, the developer section, the capture
  // controls and the counters.
  const std::vector<int> tail = positions({"CollapsingHeader",
                                           "InputText",
                                           "Button",
                                           "SameLine",
                                           "TextUnformatted",
                                           "Button",
                                           "SameLine",
                                           "TextUnformatted",
                                           "Separator",
                                           "Checkbox",
                                           "Combo2",
                                           "SliderFloat",
                                           "SliderFloat",
                                           "TextUnformatted",
                                           "TextDisabledV",
                                           "TextV",
                                           "TextV",
                                           "TextV",
                                           "TextV",
                                           "Separator",
                                           "Button",
                                           "TextWrappedV",
                                           "TextUnformatted",
                                           "Separator",
                                           "TextV",
                                           "TextV",
                                           "TextV",
                                           "TextV",
                                           "TextV"});
  ASSERT_GE(seen.entries.size(), tail.size());
  EXPECT_EQ(std::vector<int>(seen.entries.end() - static_cast<std::ptrdiff_t>(tail.size()), seen.entries.end()), tail);
  ASSERT_GE(seen.texts.size(), 19u);
  const std::vector<std::string> last(seen.texts.end() - 19, seen.texts.end());
  EXPECT_EQ(last[0], "Developer tools");
  EXPECT_EQ(last[1], "Save weather snapshot");
  EXPECT_EQ(last[3], "Dump the game's lights");
  EXPECT_EQ(last[5], "Waiting for the first frame.");
  EXPECT_EQ(last[6], "Shadow debug view: not installed (development only, the light does not need it)");
  EXPECT_EQ(last[7], "Cascade 0: not seen yet");
  EXPECT_EQ(last[11], "Capture one frame (in 5 s)");
  EXPECT_EQ(last[12],
            "The light's inputs are kept with a capture only when the folder Sunweft exists beside the add-on.");
  EXPECT_EQ(last[14], "API: not D3D12 (!)");
  EXPECT_EQ(last[15], "Back buffer: 0 x 0");
  EXPECT_EQ(last[16], "Frames: 0");
  EXPECT_EQ(seen.size[0], 0.0f) << "the button's size";
}

}  // namespace
