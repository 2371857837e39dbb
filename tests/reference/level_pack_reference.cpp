// Level packing from the rules, pixel by pixel, on a zero-filled copy of the grid.
#include "reference/level_pack_reference.h"

#include <array>

namespace inkband::reference {

namespace {

// Codes two pixels of 0 to 4 in five bits: 0 to 15 when both are at most 3, 16 to 19 for a first
// pixel of 4, 20 for two 4s and 24 to 27 for a second pixel of 4. So (3, 2) gives 14 and (2, 4)
// gives 26.
int FivePairCode(int a, int b) {
  if (a > 4 || b > 4)
    return 0;
  if (a <= 3 && b <= 3)
    return 4 * a + b;
  if (a == 4 && b <= 3)
    return 16 + b;
  if (a == 4 && b == 4)
    return 20;
  return 24 + a;
}

// The first pair goes in uncut, so a pixel of 9 there turns the pair code into 0, while in the
// second pair the same 9 is cut to 1.
std::array<uint8_t, 2> FiveGroup(const std::array<int, 6> &p) {
  const int first = FivePairCode(p[0], p[1]) << 3 | (p[2] & 7);
  const int second = FivePairCode(p[3] & 7, p[4] & 7) << 3 | (p[5] & 7);
  return {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
}

// A pixel v gives v / 3 to bits 7 to 5 and v % 3 to a base-three number in the low five bits.
// Pixels 5, 1, 4 give 0xA0 and 2 * 9 + 1 * 3 + 1 = 22, together 0xB6.
std::array<uint8_t, 2> SixGroup(const std::array<int, 6> &p) {
  // Which pixels count; a dropped pixel is 0 in both digits.
  std::array<bool, 6> kept{};
  // The pairs must be taken in order, because a bad pixel drops only what earlier pairs have kept.
  for (int j = 0; j < 3; ++j) {
    const int hi = p[2 * j], lo = p[2 * j + 1];
    if (hi > 5) {
      kept[0] = kept[1] = kept[2] = false;
    } else if (lo > 5) {
      kept[3] = kept[4] = kept[5] = false;
    } else {
      kept[2 * j] = kept[2 * j + 1] = true;
    }
  }
  std::array<uint8_t, 2> out{};
  for (int o = 0; o < 2; ++o) {
    int high = 0, lows = 0;
    for (int k = 0; k < 3; ++k) {
      const int v = kept[3 * o + k] ? p[3 * o + k] : 0;
      high |= (v / 3) << (7 - k);
      lows = lows * 3 + v % 3;
    }
    out[o] = static_cast<uint8_t>(high | lows);
  }
  return out;
}

} // namespace

std::vector<uint8_t> ReferenceLevelPack(int planeType, std::span<const uint8_t> spanBytes,
                                        uint8_t first, uint8_t last, int lineOffset) {
  const int n = static_cast<int>(spanBytes.size());
  const int lastAt = lineOffset + n - 1;
  std::vector<uint8_t> grid(static_cast<size_t>(lastAt / 3 * 3 + 3), 0);
  for (int i = 0; i < n; ++i)
    grid[lineOffset + i] = spanBytes[i];
  grid[lineOffset] = first;
  if (n >= 2 && last != 0)
    grid[lastAt] = last;

  std::vector<uint8_t> out;
  const int firstGroup = lineOffset / 3, lastGroup = lastAt / 3;
  for (int k = firstGroup; k <= lastGroup; ++k) {
    std::array<int, 6> p{};
    for (int i = 0; i < 6; ++i)
      p[i] = i % 2 == 0 ? grid[3 * k + i / 2] >> 4 : grid[3 * k + i / 2] & 0x0F;
    const auto bytes = planeType == 1 ? FiveGroup(p) : SixGroup(p);
    // Bytes ahead of the span count too, so only the last group can come out below 3.
    const int inSpan = lastAt - 3 * k + 1; // grid bytes of this group up to the span's end
    if (firstGroup == lastGroup || inSpan >= 3) {
      out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
      out.push_back(bytes[0]);
      if (inSpan == 2 && bytes[1] != 0)
        out.push_back(bytes[1]);
    }
  }
  return out;
}

} // namespace inkband::reference
