// The capture's text: pieces and lines formatted on their own, and the descriptions of
// resources and views that the lines carry.
//
// Contract:
// - Every line and every piece is formatted into 1024 characters: a longer result is cut to
//   its first 1023, and a failed or empty formatting appends nothing.
// - Describing a resource gives it its number ("R%d", from 1 in order of first mention in this
//   capture); the null resource is "null" and never numbered. The caller holds the capture lock
//   (the numbers live under it) and calls the device while holding it: the device's description
//   queries never call back into the add-on.
#pragma once

#include <cstddef>
#include <string>

#include "base/base_text.hpp"
#include "capture/capture_state.hpp"
#include "platform/host_api.hpp"

namespace capture {

// One piece of text of at most 1023 characters; empty after a failed formatting.
class Piece {
 public:
  Piece() { text_[0] = '\0'; }
  explicit Piece(const char* s) { set(s); }
  void set(const char* s);
  void format(const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3);
  // Appends to what is there, cut at 1023 characters.
  void append(const char* s);
  // Keeps the first n characters.
  void cut(size_t n) {
    if (n < size_) text_[size_ = n] = '\0';
  }
  const char* c_str() const { return text_; }
  size_t size() const { return size_; }

 private:
  char text_[1024];
  size_t size_ = 0;
};

// Appends one line formatted on its own (see the contract above).
void append_line(std::string* out, const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3);

// A resource with the sun's shadow-map shape: a 2D texture of exactly 4 array layers, at least
// 2048 wide, with depth-stencil usage.
bool has_sun_shadow_map_shape(const host::resource_desc& desc);

// "R%d buf %llu [usage]", "R%d tex%d WxHxD m% s% f% [usage]" or "null".
Piece describe_resource_capture_locked(CaptureModule& c, host::device* device, host::resource res);
// The view's resource, then " view f%u mip%u layers %u+%u" for texture views; "null" for none.
Piece describe_view_capture_locked(CaptureModule& c, host::device* device, host::resource_view view);
// The resource's number in this capture (0 for the null resource).
int resource_number_capture_locked(CaptureModule& c, host::resource res);

}  // namespace capture
