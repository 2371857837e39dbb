// Masks of pixels within a byte; pixels are packed from the most significant bit down.
#pragma once

#include <array>
#include <cstdint>

namespace inkband {

namespace detail {
consteval std::array<uint8_t, 9> MakeLeftAlignedMasks() {
  std::array<uint8_t, 9> m{};
  for (int k = 0; k <= 8; ++k)
    m[k] = static_cast<uint8_t>(0xFF00 >> k);
  return m;
}
consteval std::array<uint8_t, 9> MakeRightAlignedMasks() {
  std::array<uint8_t, 9> m{};
  for (int k = 0; k <= 8; ++k)
    m[k] = static_cast<uint8_t>((1u << k) - 1);
  return m;
}
} // namespace detail

// Index k: the top k bits set, so a byte's first k bits.
inline constexpr std::array<uint8_t, 9> LeftAlignedMasks = detail::MakeLeftAlignedMasks();
// Index k: the low k bits set, so a byte's last k bits.
inline constexpr std::array<uint8_t, 9> RightAlignedMasks = detail::MakeRightAlignedMasks();

static_assert(LeftAlignedMasks[0] == 0x00 && LeftAlignedMasks[1] == 0x80 &&
              LeftAlignedMasks[4] == 0xF0 && LeftAlignedMasks[7] == 0xFE &&
              LeftAlignedMasks[8] == 0xFF);
static_assert(RightAlignedMasks[0] == 0x00 && RightAlignedMasks[1] == 0x01 &&
              RightAlignedMasks[4] == 0x0F && RightAlignedMasks[7] == 0x7F &&
              RightAlignedMasks[8] == 0xFF);

// Bits of the pixels lo to hi - 1 of a byte (0 <= lo < hi <= 8 / bitsPerPixel).
[[nodiscard]] constexpr uint8_t PixelRangeMask(int lo, int hi, int bitsPerPixel) {
  return LeftAlignedMasks[hi * bitsPerPixel] & RightAlignedMasks[8 - lo * bitsPerPixel];
}

} // namespace inkband
