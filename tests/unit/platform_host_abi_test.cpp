// The host's binary interface as platform/ declares it, against the host's published tables
// (tests/data/host-abi-*.tsv): the slot of every virtual method and the form of its return, the
// position of every UI table entry and whether it takes a va_list. The structures and values are
// in platform_host_layout_test.cpp; the calls as the Windows compiler makes them in
// tests/windows/windows_host_abi_test.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host_api.hpp"
#include "platform/ui_table.hpp"
#include "sim/host/sim_defaults.hpp"
#include "support/host_abi_tables.hpp"

namespace {

// ---- Slots --------------------------------------------------------------------------------------

// How a method hands back what it returns.
enum class Form {
  plain,            // a scalar, pointer, enumeration or nothing: in a register
  result_pointer,   // R* f(R* result, ...): how MSVC returns a structure from a member function
  struct_by_value,  // a structure returned the g++ way: wrong for every host method
};

template <typename R, typename First, typename... Rest>
constexpr Form form_from() {
  if constexpr (std::is_pointer_v<R> && std::is_same_v<R, First> && std::is_class_v<std::remove_pointer_t<R>>)
    return Form::result_pointer;
  else if constexpr (std::is_class_v<R>)
    return Form::struct_by_value;
  else
    return Form::plain;
}
template <typename R>
constexpr Form form_without_parameters() {
  return std::is_class_v<R> ? Form::struct_by_value : Form::plain;
}

template <typename R, typename C, typename... A>
constexpr Form form_of(R (C::*)(A...)) {
  if constexpr (sizeof...(A) == 0)
    return form_without_parameters<R>();
  else
    return form_from<R, A...>();
}
template <typename R, typename C, typename... A>
constexpr Form form_of(R (C::*)(A...) const) {
  if constexpr (sizeof...(A) == 0)
    return form_without_parameters<R>();
  else
    return form_from<R, A...>();
}

// A pointer to a virtual member function carries its slot (the Itanium C++ ABI, which GCC follows
// on Linux and with MinGW): its pointer part is 1 + the slot's byte offset in the vtable. -1 for
// a member that is not virtual.
template <typename M>
int slot_of(M member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(M) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof(raw));
  if ((raw.ptr & 1) == 0 || raw.adj != 0) return -1;
  return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}

struct Declared {
  const char* interface_name;
  const char* method;
  int slot;
  Form form;
};

#define SLOT(interface_name, method) \
  Declared { #interface_name, #method, slot_of(&host::interface_name::method), form_of(&host::interface_name::method) }
// Device slot 32 is private in the declaration (nothing may call it); the simulated device's
// override sits in the same slot.
#define PRIVATE_SLOT(interface_name, method) \
  Declared { #interface_name, #method, slot_of(&sim::DeviceDefaults::method), form_of(&sim::DeviceDefaults::method) }

// One row per row of host-abi-vtables.tsv (the inherited slots again under each interface).
// clang-format off
const Declared declared[] = {
    SLOT(api_object, get_native), SLOT(api_object, get_private_data), SLOT(api_object, set_private_data),
    SLOT(device, get_native), SLOT(device, get_private_data), SLOT(device, set_private_data), SLOT(device, get_api),
    SLOT(device, check_capability), SLOT(device, check_format_support), SLOT(device, create_sampler),
    SLOT(device, destroy_sampler), SLOT(device, create_resource), SLOT(device, destroy_resource),
    SLOT(device, get_resource_desc), SLOT(device, create_resource_view), SLOT(device, destroy_resource_view),
    SLOT(device, get_resource_from_view), SLOT(device, get_resource_view_desc), SLOT(device, map_buffer_region),
    SLOT(device, unmap_buffer_region), SLOT(device, map_texture_region), SLOT(device, unmap_texture_region),
    SLOT(device, update_buffer_region), SLOT(device, update_texture_region), SLOT(device, create_pipeline),
    SLOT(device, destroy_pipeline), SLOT(device, create_pipeline_layout), SLOT(device, destroy_pipeline_layout),
    SLOT(device, allocate_descriptor_tables), SLOT(device, free_descriptor_tables),
    SLOT(device, get_descriptor_heap_offset), SLOT(device, copy_descriptor_tables),
    SLOT(device, update_descriptor_tables), SLOT(device, create_query_heap), SLOT(device, destroy_query_heap),
    PRIVATE_SLOT(device, get_query_heap_results), SLOT(device, set_resource_name),
    SLOT(device, set_resource_view_name), SLOT(device, create_fence), SLOT(device, destroy_fence),
    SLOT(device, get_completed_fence_value), SLOT(device, wait), SLOT(device, signal), SLOT(device, get_property),
    SLOT(device, get_resource_view_gpu_address), SLOT(device, get_acceleration_structure_size),
    SLOT(device, get_pipeline_shader_group_handles),
    SLOT(device_object, get_native), SLOT(device_object, get_private_data), SLOT(device_object, set_private_data),
    SLOT(device_object, get_device),
    SLOT(command_list, get_native), SLOT(command_list, get_private_data), SLOT(command_list, set_private_data),
    SLOT(command_list, get_device), SLOT(command_list, barrier), SLOT(command_list, begin_render_pass),
    SLOT(command_list, end_render_pass), SLOT(command_list, bind_render_targets_and_depth_stencil),
    SLOT(command_list, bind_pipeline), SLOT(command_list, bind_pipeline_states), SLOT(command_list, bind_viewports),
    SLOT(command_list, bind_scissor_rects), SLOT(command_list, push_constants), SLOT(command_list, push_descriptors),
    SLOT(command_list, bind_descriptor_tables), SLOT(command_list, bind_index_buffer),
    SLOT(command_list, bind_vertex_buffers), SLOT(command_list, bind_stream_output_buffers), SLOT(command_list, draw),
    SLOT(command_list, draw_indexed), SLOT(command_list, dispatch), SLOT(command_list, draw_or_dispatch_indirect),
    SLOT(command_list, copy_resource), SLOT(command_list, copy_buffer_region),
    SLOT(command_list, copy_buffer_to_texture), SLOT(command_list, copy_texture_region),
    SLOT(command_list, copy_texture_to_buffer), SLOT(command_list, resolve_texture_region),
    SLOT(command_list, clear_depth_stencil_view), SLOT(command_list, clear_render_target_view),
    SLOT(command_list, clear_unordered_access_view_uint), SLOT(command_list, clear_unordered_access_view_float),
    SLOT(command_list, generate_mipmaps), SLOT(command_list, begin_query), SLOT(command_list, end_query),
    SLOT(command_list, copy_query_heap_results), SLOT(command_list, begin_debug_event),
    SLOT(command_list, end_debug_event), SLOT(command_list, insert_debug_marker), SLOT(command_list, dispatch_mesh),
    SLOT(command_list, dispatch_rays), SLOT(command_list, copy_acceleration_structure),
    SLOT(command_list, build_acceleration_structure), SLOT(command_list, query_acceleration_structures),
    SLOT(command_list, update_buffer_region), SLOT(command_list, update_texture_region),
    SLOT(command_list, begin_render_pass2), SLOT(command_list, bind_descriptor_tables2),
    SLOT(command_queue, get_native), SLOT(command_queue, get_private_data), SLOT(command_queue, set_private_data),
    SLOT(command_queue, get_device), SLOT(command_queue, get_type), SLOT(command_queue, wait_idle),
    SLOT(command_queue, flush_immediate_command_list), SLOT(command_queue, get_immediate_command_list),
    SLOT(command_queue, begin_debug_event), SLOT(command_queue, end_debug_event),
    SLOT(command_queue, insert_debug_marker), SLOT(command_queue, wait), SLOT(command_queue, signal),
    SLOT(command_queue, get_timestamp_frequency),
    SLOT(swapchain, get_native), SLOT(swapchain, get_private_data), SLOT(swapchain, set_private_data),
    SLOT(swapchain, get_device), SLOT(swapchain, get_hwnd), SLOT(swapchain, get_back_buffer),
    SLOT(swapchain, get_back_buffer_count), SLOT(swapchain, get_current_back_buffer_index),
    SLOT(swapchain, check_color_space_support), SLOT(swapchain, get_color_space),
    SLOT(effect_runtime, get_native), SLOT(effect_runtime, get_private_data), SLOT(effect_runtime, set_private_data),
    SLOT(effect_runtime, get_device), SLOT(effect_runtime, get_hwnd), SLOT(effect_runtime, get_back_buffer),
    SLOT(effect_runtime, get_back_buffer_count), SLOT(effect_runtime, get_current_back_buffer_index),
    SLOT(effect_runtime, get_command_queue), SLOT(effect_runtime, render_effects),
    SLOT(effect_runtime, capture_screenshot), SLOT(effect_runtime, get_screenshot_width_and_height),
    SLOT(effect_runtime, is_key_down), SLOT(effect_runtime, is_key_pressed), SLOT(effect_runtime, is_key_released),
    SLOT(effect_runtime, is_mouse_button_down), SLOT(effect_runtime, is_mouse_button_pressed),
    SLOT(effect_runtime, is_mouse_button_released), SLOT(effect_runtime, get_mouse_cursor_position),
    SLOT(effect_runtime, enumerate_uniform_variables), SLOT(effect_runtime, find_uniform_variable),
    SLOT(effect_runtime, get_uniform_variable_type), SLOT(effect_runtime, get_uniform_variable_name),
    SLOT(effect_runtime, get_annotation_bool_from_uniform_variable),
    SLOT(effect_runtime, get_annotation_float_from_uniform_variable),
    SLOT(effect_runtime, get_annotation_int_from_uniform_variable),
    SLOT(effect_runtime, get_annotation_uint_from_uniform_variable),
    SLOT(effect_runtime, get_annotation_string_from_uniform_variable), SLOT(effect_runtime, get_uniform_value_bool),
    SLOT(effect_runtime, get_uniform_value_float), SLOT(effect_runtime, get_uniform_value_int),
    SLOT(effect_runtime, get_uniform_value_uint), SLOT(effect_runtime, set_uniform_value_bool),
    SLOT(effect_runtime, set_uniform_value_float), SLOT(effect_runtime, set_uniform_value_int),
    SLOT(effect_runtime, set_uniform_value_uint), SLOT(effect_runtime, enumerate_texture_variables),
    SLOT(effect_runtime, find_texture_variable), SLOT(effect_runtime, get_texture_variable_name),
    SLOT(effect_runtime, get_annotation_bool_from_texture_variable),
    SLOT(effect_runtime, get_annotation_float_from_texture_variable),
    SLOT(effect_runtime, get_annotation_int_from_texture_variable),
    SLOT(effect_runtime, get_annotation_uint_from_texture_variable),
    SLOT(effect_runtime, get_annotation_string_from_texture_variable), SLOT(effect_runtime, update_texture),
    SLOT(effect_runtime, get_texture_binding), SLOT(effect_runtime, update_texture_bindings),
    SLOT(effect_runtime, enumerate_techniques), SLOT(effect_runtime, find_technique),
    SLOT(effect_runtime, get_technique_name), SLOT(effect_runtime, get_annotation_bool_from_technique),
    SLOT(effect_runtime, get_annotation_float_from_technique),
    SLOT(effect_runtime, get_annotation_int_from_technique), SLOT(effect_runtime, get_annotation_uint_from_technique),
    SLOT(effect_runtime, get_annotation_string_from_technique), SLOT(effect_runtime, get_technique_state),
    SLOT(effect_runtime, set_technique_state), SLOT(effect_runtime, get_preprocessor_definition),
    SLOT(effect_runtime, set_preprocessor_definition), SLOT(effect_runtime, render_technique),
    SLOT(effect_runtime, get_effects_state), SLOT(effect_runtime, set_effects_state),
    SLOT(effect_runtime, get_current_preset_path), SLOT(effect_runtime, set_current_preset_path),
    SLOT(effect_runtime, reorder_techniques), SLOT(effect_runtime, block_input_next_frame),
    SLOT(effect_runtime, last_key_pressed), SLOT(effect_runtime, last_key_released),
    SLOT(effect_runtime, get_uniform_variable_effect_name), SLOT(effect_runtime, get_texture_variable_effect_name),
    SLOT(effect_runtime, get_technique_effect_name), SLOT(effect_runtime, save_current_preset),
    SLOT(effect_runtime, get_preprocessor_definition_for_effect),
    SLOT(effect_runtime, set_preprocessor_definition_for_effect), SLOT(effect_runtime, open_overlay),
    SLOT(effect_runtime, set_color_space), SLOT(effect_runtime, reset_uniform_value),
    SLOT(effect_runtime, reload_effect_next_frame), SLOT(effect_runtime, export_current_preset),
    SLOT(effect_runtime, save_screenshot),
};
// clang-format on

TEST(HostAbiSlots, EveryMethodSitsAtTheHostsSlotAndReturnsInTheHostsForm) {
  const std::vector<test::VtableRow> table = test::vtable_rows();
  ASSERT_EQ(table.size(), 203u);
  for (const test::VtableRow& row : table) {
    SCOPED_TRACE(row.interface_name + "::" + row.method);
    const Declared* found = nullptr;
    for (const Declared& d : declared)
      if (row.interface_name == d.interface_name && row.method == d.method) found = &d;
    ASSERT_NE(found, nullptr) << "not declared";
    EXPECT_EQ(found->slot, static_cast<int>(row.slot));
    EXPECT_EQ(found->form, row.by_value ? Form::result_pointer : Form::plain);
  }
  EXPECT_EQ(std::size(declared), table.size()) << "a declared method the host's table does not have";
}

TEST(HostAbiSlots, EachInterfaceHasTheHostsNumberOfSlots) {
  const std::map<std::string, uint32_t> sizes = test::vtable_sizes();
  const std::pair<const char*, uint32_t> expected[] = {
      {"api_object", 3},     {"device", 44},    {"device_object", 4},  {"command_list", 48},
      {"command_queue", 14}, {"swapchain", 10}, {"effect_runtime", 80}};
  for (const auto& [name, slots] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(sizes.count(name), 1u);
    EXPECT_EQ(sizes.at(name), slots);
    // The last slot is declared where the table has it: nothing is missing before it.
    int last = -1;
    for (const Declared& d : declared)
      if (std::string(d.interface_name) == name && d.slot > last) last = d.slot;
    EXPECT_EQ(last + 1, static_cast<int>(slots));
  }
}

// ---- The UI table ---------------------------------------------------------------------------------

struct UiDeclared {
  const char* member;
  size_t offset;
  bool takes_va_list;  // its parameters end in a va_list
};

const UiDeclared ui_declared[] = {
#define SUNWEFT_UI_ENTRY(position, name, returns, parameters) \
  {#name, offsetof(ui::imgui_table, name), std::string(#parameters).find("va_list") != std::string::npos},
#include "platform/ui_table_entries.hpp"
#undef SUNWEFT_UI_ENTRY
};

TEST(HostAbiUiTable, EveryEntrySitsAtTheHostsPositionWithItsVaList) {
  const std::vector<test::UiRow> table = test::ui_rows();
  ASSERT_EQ(table.size(), 421u);
  ASSERT_EQ(std::size(ui_declared), table.size());
  EXPECT_EQ(sizeof(ui::imgui_table), 421 * sizeof(void*));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].member);
    EXPECT_EQ(table[i].index, i);
    EXPECT_EQ(std::string(ui_declared[i].member), table[i].member);
    EXPECT_EQ(ui_declared[i].offset, table[i].index * sizeof(void*));
    EXPECT_EQ(ui_declared[i].takes_va_list, table[i].takes_va_list);
  }
}

}  // namespace
