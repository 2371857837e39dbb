// Five- and six-level pixel packing: on a grid fixed over the whole line,
// group k (line bytes 3k..3k+2, six 4-bit pixels) becomes output bytes 2k and
// 2k+1. Both packers frame the span the same way and differ only in how one
// group is coded (encode/level_groups.cpp). The groups between the one that
// holds `first` and the one that holds the span's last byte are plain line
// bytes and are coded in bulk.
#include "kernels/level_pack.h"

#include <array>

#include "kernels/level_groups.h"

namespace inkband {

namespace {

using GroupsCoder = void (*)(uint8_t *out, const uint8_t *src, size_t groups);

// The span's working bytes are the line bytes with the first replaced by
// `first` and the last (of two or more) by `last` when that is not 0; the
// grid bytes before the span and after its end count as 0 and are not read.
uint16_t PackSpan(GroupsCoder code, uint8_t *out, const uint8_t *span, int16_t byteCount,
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
  auto codeOne = [&](int x, uint8_t pair[2]) {
    const uint8_t group[3] = {working(x), working(x + 1), working(x + 2)};
    code(pair, group, 1);
  };

  if (total <= 3) {
    codeOne(0, out);
    return 2;
  }

  uint8_t *cursor = out;
  const int whole = total / 3 * 3;
  codeOne(0, cursor);
  cursor += 2;
  int x = 3;
  // Groups whose bytes all lie between the span's first and last byte.
  if (x + 2 - phase <= count - 2) {
    const int groups = (count - 2 - (x + 2 - phase)) / 3 + 1;
    code(cursor, span + (x - phase), static_cast<size_t>(groups));
    cursor += 2 * groups;
    x += 3 * groups;
  }
  for (; x < whole; x += 3) {
    codeOne(x, cursor);
    cursor += 2;
  }
  const int rest = total - whole;
  if (rest > 0) {
    uint8_t pair[2];
    const uint8_t group[3] = {working(whole), rest == 2 ? working(whole + 1) : uint8_t{0}, 0};
    code(pair, group, 1);
    *cursor++ = pair[0];
    if (rest == 2 && pair[1] != 0)
      *cursor++ = pair[1];
  }
  return static_cast<uint16_t>(cursor - out);
}

} // namespace

uint16_t PackFiveLevel(uint8_t *out, const uint8_t *span, int16_t byteCount, const EdgeBytes *edges,
                       int16_t lineOffset) {
  return PackSpan(PackFiveLevelGroups, out, span, byteCount, edges, lineOffset);
}

uint16_t PackSixLevel(uint8_t *out, const uint8_t *span, int16_t byteCount, const EdgeBytes *edges,
                      int16_t lineOffset) {
  return PackSpan(PackSixLevelGroups, out, span, byteCount, edges, lineOffset);
}

namespace {
// Indexed by plane coding; plain planes are not packed.
constexpr std::array<LevelPacker, 3> kLevelPackers = {nullptr, PackFiveLevel, PackSixLevel};
} // namespace

LevelPacker LevelPackerFor(PlaneCoding coding) {
  const auto index = static_cast<int16_t>(coding);
  if (index < 0 || index >= static_cast<int16_t>(kLevelPackers.size()))
    return nullptr;
  return kLevelPackers[static_cast<size_t>(index)];
}

} // namespace inkband
