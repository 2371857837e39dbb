// Unaligned 8-byte loads and the byte position of a set bit, for the
// portable word-at-a-time kernels.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace inkband {

[[nodiscard]] inline uint64_t LoadWord(const uint8_t *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline void StoreWord(uint8_t *p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

// Of a non-zero word as loaded by LoadWord: the index of its first (lowest
// address) and last (highest address) byte holding a set bit.
[[nodiscard]] inline int FirstSetByte(uint64_t w) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(w) / 8;
  else
    return std::countl_zero(w) / 8;
}
[[nodiscard]] inline int LastSetByte(uint64_t w) {
  if constexpr (std::endian::native == std::endian::little)
    return 7 - std::countl_zero(w) / 8;
  else
    return 7 - std::countr_zero(w) / 8;
}

// The top bit of every zero byte of w set, all other bits clear.
[[nodiscard]] inline uint64_t ZeroByteMarks(uint64_t w) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

} // namespace inkband
