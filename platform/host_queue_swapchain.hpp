// The host's command queue (14 slots) and swap chain (10 slots), add-on API 20; slots 0-3 of
// each are inherited from device_object. The rules every host object follows are at the top of
// host_device.hpp.
#pragma once

#include <cstdint>

#include "platform/host_command_list.hpp"
#include "platform/host_device.hpp"
#include "platform/host_types.hpp"

namespace host {

class command_queue : public device_object {
 public:
  virtual command_queue_type get_type() const = 0;                                // 4
  virtual void wait_idle() const = 0;                                             // 5
  virtual void flush_immediate_command_list() const = 0;                          // 6
  virtual command_list* get_immediate_command_list() = 0;                         // 7
  virtual void begin_debug_event(const char* label, const float color[4]) = 0;    // 8
  virtual void end_debug_event() = 0;                                             // 9
  virtual void insert_debug_marker(const char* label, const float color[4]) = 0;  // 10
  virtual bool wait(fence handle, uint64_t value) = 0;                            // 11
  virtual bool signal(fence handle, uint64_t value) = 0;                          // 12
  virtual uint64_t get_timestamp_frequency() const = 0;                           // 13

 protected:
  ~command_queue() = default;
};

class swapchain : public device_object {
 public:
  virtual void* get_hwnd() const = 0;                                       // 4
  virtual resource* get_back_buffer(resource* result, uint32_t index) = 0;  // 5 (returns by value)
  virtual uint32_t get_back_buffer_count() const = 0;                       // 6
  virtual uint32_t get_current_back_buffer_index() const = 0;               // 7
  virtual bool check_color_space_support(color_space space) const = 0;      // 8
  virtual color_space get_color_space() const = 0;                          // 9

  // ---- The by-value slot, as a value ----
  resource back_buffer(uint32_t index) {
    resource res;
    get_back_buffer(&res, index);
    return res;
  }

 protected:
  ~swapchain() = default;
};

}  // namespace host
