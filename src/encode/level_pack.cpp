// Five- and six-level pixel packing: on a grid fixed over the whole line,
// group k (line bytes 3k..3k+2, six 4-bit pixels) becomes output bytes 2k and
// 2k+1. Both packers frame the span the same way and differ only in how one
// group is coded.
#include "encode/level_pack.h"

#include <array>

#include "tables/level_codes.h"

namespace inkband {

namespace {

using GroupCoder = void (*)(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]);

// A pair code is taken from the whole first source byte; the second pair is
// made of pixels cut to their low 3 bits. A pair with a pixel above 4 codes 0.
void CodeFiveLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(FiveLevelPairCodes[s0] | (s1 >> 4 & 7));
  const uint8_t cutPair = static_cast<uint8_t>((s1 & 7) << 4 | (s2 >> 4 & 7));
  out[1] = static_cast<uint8_t>(FiveLevelPairCodes[cutPair] | (s2 & 7));
}

// Six-level digits gathered for one output byte: high digits at bits 7..5,
// low digits as t0 << 4 | t1 << 2 | t2.
struct SixLevelDigits {
  uint8_t high = 0;
  uint8_t lows = 0;
  void Add(int slot, int value) {
    const uint8_t d = SixLevelDigitCodes[value];
    high = static_cast<uint8_t>(high | (d >> 2) << (7 - slot));
    lows = static_cast<uint8_t>(lows | (d & 3) << (4 - 2 * slot));
  }
  [[nodiscard]] uint8_t Code() const { return high | SixLevelTripleCodes[lows]; }
};

// Source bytes are taken in order. A high pixel above 5 clears what the first
// output byte has gathered, a low pixel above 5 what the second has gathered;
// either way that source byte adds nothing.
void CodeSixLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
  // Slots of each source byte's two pixels: output byte (0 first, 1 second), position.
  constexpr int kOutput[3][2] = {{0, 0}, {0, 1}, {1, 1}};
  constexpr int kSlot[3][2] = {{0, 1}, {2, 0}, {1, 2}};
  SixLevelDigits digits[2];
  const uint8_t src[3] = {s0, s1, s2};
  for (int j = 0; j < 3; ++j) {
    const int hi = src[j] >> 4;
    const int lo = src[j] & 0x0F;
    if (hi > 5) {
      digits[0] = {};
    } else if (lo > 5) {
      digits[1] = {};
    } else {
      digits[kOutput[j][0]].Add(kSlot[j][0], hi);
      digits[kOutput[j][1]].Add(kSlot[j][1], lo);
    }
  }
  out[0] = digits[0].Code();
  out[1] = digits[1].Code();
}

// The span's working bytes are the line bytes with the first replaced by
// `first` and the last (of two or more) by `last` when that is not 0; the
// grid bytes before the span and after its end count as 0 and are not read.
uint16_t PackSpan(GroupCoder code, uint8_t *out, const uint8_t *span, int16_t byteCount,
                  const EdgeBytes *edges, int16_t lineOffset) {
  if (out == nullptr || span == nullptr || edges == nullptr || byteCount < 1 || lineOffset < 0)
    return 0;
  const int count = byteCount;
  const int phase = lineOffset % 3;
  const int total = count + phase; // working bytes from the first group's start

  // Working byte at position x of the grid counted from the first group's start.
  auto working = [&](int x) -> uint8_t {
    const int i = x - phase;
    if (i < 0 || i >= count)
      return 0;
    if (i == 0)
      return edges->first;
    if (i == count - 1 && edges->last != 0)
      return edges->last;
    return span[i];
  };

  uint8_t pair[2];
  if (total <= 3) {
    code(working(0), working(1), working(2), pair);
    out[0] = pair[0];
    out[1] = pair[1];
    return 2;
  }

  uint8_t *cursor = out;
  const int whole = total / 3 * 3;
  for (int x = 0; x < whole; x += 3) {
    code(working(x), working(x + 1), working(x + 2), pair);
    *cursor++ = pair[0];
    *cursor++ = pair[1];
  }
  const int rest = total - whole;
  if (rest > 0) {
    code(working(whole), rest == 2 ? working(whole + 1) : 0, 0, pair);
    *cursor++ = pair[0];
    if (rest == 2 && pair[1] != 0)
      *cursor++ = pair[1];
  }
  return static_cast<uint16_t>(cursor - out);
}

} // namespace

uint16_t PackFiveLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                       const OutputInstance * /*instance*/, const EdgeBytes *edges,
                       int16_t lineOffset) {
  return PackSpan(CodeFiveLevelGroup, out, span, byteCount, edges, lineOffset);
}

uint16_t PackSixLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                      const OutputInstance * /*instance*/, const EdgeBytes *edges,
                      int16_t lineOffset) {
  return PackSpan(CodeSixLevelGroup, out, span, byteCount, edges, lineOffset);
}

namespace {
// Indexed by plane type; type 0 planes are not packed.
constexpr std::array<LevelPacker, 3> kLevelPackers = {nullptr, PackFiveLevel, PackSixLevel};
} // namespace

LevelPacker LevelPackerFor(int16_t planeType) {
  if (planeType < 0 || planeType >= static_cast<int16_t>(kLevelPackers.size()))
    return nullptr;
  return kLevelPackers[static_cast<size_t>(planeType)];
}

} // namespace inkband
