// Code tables of the five- and six-level pixel packers, computed from their rules.
#pragma once

#include <array>
#include <cstdint>

namespace inkband {

namespace detail {

// Five-level pair (a, b), both 0..4, as a 5-bit code: 4a + b while both are at
// most 3, 16 + b for a = 4, 20 for both 4, 24 + a for b = 4.
consteval int FiveLevelPairCode(int a, int b) {
  if (a <= 3 && b <= 3)
    return 4 * a + b;
  if (a == 4 && b <= 3)
    return 16 + b;
  if (a == 4 && b == 4)
    return 20;
  return 24 + a;
}

consteval std::array<uint8_t, 256> MakeFiveLevelPairCodes() {
  std::array<uint8_t, 256> t{};
  for (int a = 0; a <= 4; ++a)
    for (int b = 0; b <= 4; ++b)
      t[a << 4 | b] = static_cast<uint8_t>(FiveLevelPairCode(a, b) << 3);
  return t;
}

consteval std::array<uint8_t, 8> MakeSixLevelDigitCodes() {
  std::array<uint8_t, 8> t{};
  for (int v = 0; v < 8; ++v)
    t[v] = static_cast<uint8_t>(v <= 5 ? ((v / 3) << 2 | v % 3) : 0xFF);
  return t;
}

consteval std::array<uint8_t, 48> MakeSixLevelTripleCodes() {
  std::array<uint8_t, 48> t{};
  for (int i = 0; i < 48; ++i) {
    const int t0 = i >> 4, t1 = i >> 2 & 3, t2 = i & 3;
    t[i] = t0 <= 2 && t1 <= 2 && t2 <= 2 ? static_cast<uint8_t>(9 * t0 + 3 * t1 + t2) : 0xFF;
  }
  return t;
}

} // namespace detail

// Indexed by a source byte (high nibble a, low nibble b): the pair code shifted
// left by 3; 0 when a or b exceeds 4.
inline constexpr std::array<uint8_t, 256> FiveLevelPairCodes = detail::MakeFiveLevelPairCodes();
// Indexed by a six-level value v: (v div 3) << 2 | v mod 3; FF for 6 and 7.
inline constexpr std::array<uint8_t, 8> SixLevelDigitCodes = detail::MakeSixLevelDigitCodes();
// Indexed by t0 << 4 | t1 << 2 | t2: 9 t0 + 3 t1 + t2; FF where a field is 3.
inline constexpr std::array<uint8_t, 48> SixLevelTripleCodes = detail::MakeSixLevelTripleCodes();

static_assert(FiveLevelPairCodes[0x00] == 0x00 && FiveLevelPairCodes[0x01] == 0x08 &&
              FiveLevelPairCodes[0x02] == 0x10 && FiveLevelPairCodes[0x03] == 0x18 &&
              FiveLevelPairCodes[0x04] == 0xC0);
static_assert(FiveLevelPairCodes[0x40] == 0x80 && FiveLevelPairCodes[0x41] == 0x88 &&
              FiveLevelPairCodes[0x42] == 0x90 && FiveLevelPairCodes[0x43] == 0x98 &&
              FiveLevelPairCodes[0x44] == 0xA0);
static_assert(FiveLevelPairCodes[0x34] == (27 << 3) && FiveLevelPairCodes[0x12] == (6 << 3));
static_assert(FiveLevelPairCodes[0x05] == 0 && FiveLevelPairCodes[0x50] == 0 &&
              FiveLevelPairCodes[0xFF] == 0);
static_assert(SixLevelDigitCodes ==
              std::array<uint8_t, 8>{0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0xFF, 0xFF});
static_assert(SixLevelTripleCodes[0] == 0 && SixLevelTripleCodes[2 << 4 | 2 << 2 | 2] == 26 &&
              SixLevelTripleCodes[1 << 4 | 2 << 2] == 15 && SixLevelTripleCodes[3] == 0xFF &&
              SixLevelTripleCodes[3 << 2] == 0xFF && SixLevelTripleCodes[47] == 0xFF);

} // namespace inkband
