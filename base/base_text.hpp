// A status text of fixed capacity: always one complete, NUL-terminated text (cut to fit), copied
// by value. Writers and readers on different threads guard it with the lock of the record that
// holds it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/printf_like.hpp"

namespace base {

template <size_t N>
class FixedText {
 public:
  FixedText() { text_[0] = '\0'; }
  explicit FixedText(const char* s) { set(s); }
  void set(const char* s) {
    size_t n = s == nullptr ? 0 : std::strlen(s);
    if (n > N - 1) n = N - 1;
    if (n > 0) std::memcpy(text_, s, n);
    text_[n] = '\0';
  }
  void format(const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text_, N, fmt, args);
    va_end(args);
  }
  const char* c_str() const { return text_; }
  bool empty() const { return text_[0] == '\0'; }
  static constexpr size_t capacity() { return N - 1; }

 private:
  char text_[N];
};

}  // namespace base
