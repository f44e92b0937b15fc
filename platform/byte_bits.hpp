// Testing bits of a byte that other threads write, in one instruction where the processor has
// one. A relaxed atomic load of a byte and a test of it are two instructions (the compiler never
// folds an atomic load into another instruction's memory operand); on x86-64, `test` reads the
// byte from memory itself. The event rows test the watch byte so before anything else, tens of
// thousands of times a frame.
//
// Contract: any_bits_set<Mask>(bits) answers whether bits & Mask is not 0, the byte read once, as
// a relaxed load reads it (a byte access is atomic on x86), with no ordering.
// Pitfall: the read is invisible to ThreadSanitizer, as a relaxed load would be harmless to it.
#pragma once

#include <atomic>
#include <cstdint>

template <uint8_t Mask>
inline bool any_bits_set(const std::atomic<uint8_t>& bits) noexcept {
  static_assert(sizeof(std::atomic<uint8_t>) == 1, "the byte itself");
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
  bool set;
  asm volatile("testb %2, %1" : "=@ccnz"(set) : "m"(bits), "i"(Mask));
  return set;
#else
  return (bits.load(std::memory_order_relaxed) & Mask) != 0;
#endif
}
