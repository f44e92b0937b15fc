#include "capture/capture_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace capture {

void Piece::set(const char* s) {
  size_ = s == nullptr ? 0 : std::strlen(s);
  if (size_ > sizeof(text_) - 1) size_ = sizeof(text_) - 1;
  if (size_ > 0) std::memcpy(text_, s, size_);
  text_[size_] = '\0';
}

void Piece::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(text_, sizeof(text_), fmt, args);
  va_end(args);
  size_ = n < 0 ? 0 : static_cast<size_t>(n) < sizeof(text_) ? static_cast<size_t>(n) : sizeof(text_) - 1;
  text_[size_] = '\0';
}

void Piece::append(const char* s) {
  size_t n = s == nullptr ? 0 : std::strlen(s);
  if (n > sizeof(text_) - 1 - size_) n = sizeof(text_) - 1 - size_;
  if (n > 0) std::memcpy(text_ + size_, s, n);
  size_ += n;
  text_[size_] = '\0';
}

void append_line(std::string* out, const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  if (n <= 0) return;
  out->append(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
}

bool has_sun_shadow_map_shape(const host::resource_desc& desc) {
  return desc.type == host::resource_type::texture_2d && desc.texture.depth_or_layers == 4 &&
         desc.texture.width >= 2048 && (desc.usage & host::usage::depth_stencil) != 0;
}

int resource_number_capture_locked(CaptureModule& c, host::resource res) {
  if (res.handle == 0) return 0;
  auto [it, added] = c.resource_numbers.try_emplace(res.handle, 0);
  if (added) it->second = static_cast<int>(c.resource_numbers.size());
  return it->second;
}

namespace {

// "rt,ds,srv,uav,cb" as far as the usage has them, without the last comma.
Piece usage_text(uint32_t usage) {
  Piece text;
  if ((usage & host::usage::render_target) != 0) text.append("rt,");
  if ((usage & host::usage::depth_stencil) != 0) text.append("ds,");
  if ((usage & host::usage::shader_resource) != 0) text.append("srv,");
  if ((usage & host::usage::unordered_access) != 0) text.append("uav,");
  if ((usage & host::usage::constant_buffer) != 0) text.append("cb,");
  if (text.size() > 0) text.cut(text.size() - 1);
  return text;
}

}  // namespace

Piece describe_resource_capture_locked(CaptureModule& c, host::device* device, host::resource res) {
  Piece d;
  if (res.handle == 0) {
    d.set("null");
    return d;
  }
  const int number = resource_number_capture_locked(c, res);
  const host::resource_desc desc = device->resource_desc_of(res);
  const Piece usage = usage_text(desc.usage);
  if (desc.type == host::resource_type::buffer)
    d.format("R%d buf %llu [%s]", number, static_cast<unsigned long long>(desc.buffer.size), usage.c_str());
  else
    d.format("R%d tex%d %ux%ux%u m%u s%u f%u [%s]", number, static_cast<int>(desc.type), desc.texture.width,
             desc.texture.height, static_cast<unsigned>(desc.texture.depth_or_layers),
             static_cast<unsigned>(desc.texture.levels), static_cast<unsigned>(desc.texture.samples),
             desc.texture.format, usage.c_str());
  return d;
}

Piece describe_view_capture_locked(CaptureModule& c, host::device* device, host::resource_view view) {
  if (view.handle == 0) return Piece("null");
  const host::resource res = device->resource_of(view);
  const host::resource_view_desc desc = device->view_desc_of(view);
  Piece d = describe_resource_capture_locked(c, device, res);
  if (desc.type != host::resource_view_type::unknown && desc.type != host::resource_view_type::buffer) {
    Piece suffix;
    suffix.format(" view f%u mip%u layers %u+%u", desc.format, desc.texture.first_level, desc.texture.first_layer,
                  desc.texture.layers == UINT32_MAX ? 0u : desc.texture.layers);
    d.append(suffix.c_str());
  }
  return d;
}

}  // namespace capture
