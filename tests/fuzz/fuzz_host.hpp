// The add-on's code started through the simulated host for one fuzz input: a fresh host, the
// add-on attached with a fresh add-on object (its module file standing in a temporary folder
// that lives for the process), detached and the host gone when the input is done.
//
// Contract:
// - One FuzzHost at a time; each input makes its own, so no state of one input reaches the next
//   (the folder is emptied at construction).
// - fail() reports a broken expectation the way a sanitizer does: a message on stderr, then the
//   process stops, so libFuzzer keeps the input as a crash.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"

namespace fuzz {

class FuzzHost {
 public:
  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  bool attached() const { return attached_; }
  std::unique_ptr<sim::Host> host;
  std::string addon_dir;  // the add-on's folder, ending with '/'

 private:
  std::vector<os::test_module> modules_;
  bool attached_ = false;
};

// Reads the fuzz input front to back; past its end every read answers 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  uint64_t u64() { return uint64_t{u32()} | (uint64_t{u32()} << 32); }
  // A value below `n` (n > 0).
  uint32_t below(uint32_t n) { return n <= 256 ? byte() % n : u32() % n; }
  // The rest of the input.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(data_ + (pos_ < size_ ? pos_ : size_), data_ + size_);
    pos_ = size_;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what);

}  // namespace fuzz
