// Reading a fuzzer's bytes as parameters: every read succeeds, and an input
// that runs out reads as zeros, so any byte string is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace inkband::fuzz {

class FuzzInput {
public:
  FuzzInput(const uint8_t *data, size_t size) : bytes_(data, size) {}

  bool empty() const { return pos_ >= bytes_.size(); }
  size_t remaining() const { return empty() ? 0 : bytes_.size() - pos_; }

  uint8_t U8() { return empty() ? 0 : bytes_[pos_++]; }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | U8() << 8);
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    const uint32_t lo = U16();
    return static_cast<int32_t>(lo | uint32_t{U16()} << 16);
  }
  bool Bool() { return (U8() & 1) != 0; }
  // A value in 0 .. n - 1 (n >= 1).
  uint32_t Below(uint32_t n) { return n <= 256 ? U8() % n : U16() % n; }

  // Up to n bytes taken as they stand (fewer when the input runs out).
  std::span<const uint8_t> Take(size_t n) {
    const size_t k = n < remaining() ? n : remaining();
    const auto out = bytes_.subspan(pos_, k);
    pos_ += k;
    return out;
  }
  // Everything that is left.
  std::span<const uint8_t> Rest() { return Take(remaining()); }

private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// A finding: print what failed and abort, which the fuzzer and the replay
// runner both report with the input that caused it.
[[noreturn]] inline void Fail(const char *what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define INKBAND_FUZZ_CHECK(cond)                                                                   \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::inkband::fuzz::Fail(#cond);                                                                \
  } while (0)

} // namespace inkband::fuzz
