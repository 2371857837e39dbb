// Plain, byte-at-a-time versions of the coding kernels, kept as they were
// before the word and vector paths: the fast kernels must produce exactly
// their bytes.
#include "reference/plain_coders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "tables/level_codes.h"
#include "tables/pixel_masks.h"

namespace inkband::reference {

// ---- PackBits ----

namespace {

constexpr size_t kMaxUnit = 128;     // bytes in one literal or repeat unit
constexpr size_t kMaxPairJoin = 125; // literal bytes up to which a pair joins

// End of the run of bytes equal to in[i] that starts at i.
[[nodiscard]] size_t RunEnd(const uint8_t *in, size_t i, size_t len) {
  const uint8_t d = in[i];
  const uint64_t pattern = 0x0101010101010101ull * d;
  size_t j = i + 1;
  while (len - j >= 8) {
    uint64_t word;
    std::memcpy(&word, in + j, 8);
    if (word != pattern)
      break;
    j += 8;
  }
  while (j < len && in[j] == d)
    ++j;
  return j;
}

// End of the stretch of single bytes (each unlike its successor) from i.
[[nodiscard]] size_t SinglesEnd(const uint8_t *in, size_t i, size_t len) {
  size_t j = i;
  while (j + 1 < len && in[j] != in[j + 1])
    ++j;
  return j + 1 == len ? len : j;
}

struct Literal {
  uint8_t *countByte = nullptr; // null when no literal is open
  size_t len = 0;
};

// Appends bytes to the open literal, closing it at 128 and opening new ones.
uint8_t *AppendLiteral(uint8_t *out, Literal &lit, const uint8_t *src, size_t n) {
  while (n > 0) {
    if (lit.countByte == nullptr) {
      lit.countByte = out++;
      lit.len = 0;
    }
    const size_t take = std::min(n, kMaxUnit - lit.len);
    std::memcpy(out, src, take);
    out += take;
    src += take;
    n -= take;
    lit.len += take;
    *lit.countByte = static_cast<uint8_t>(lit.len - 1);
    if (lit.len == kMaxUnit)
      lit.countByte = nullptr;
  }
  return out;
}

} // namespace

uint16_t PlainPackBitsEncode(uint8_t *out, const uint8_t *in, uint16_t len) {
  uint8_t *cursor = out;
  Literal lit;
  size_t i = 0;
  while (i < len) {
    const uint8_t d = in[i];
    const size_t runEnd = RunEnd(in, i, len);
    size_t r = runEnd - i;

    if (r == 1) {
      const size_t end = SinglesEnd(in, i, len);
      cursor = AppendLiteral(cursor, lit, in + i, end - i);
      i = end;
      continue;
    }
    if (r == 2 && lit.countByte != nullptr) {
      if (lit.len <= kMaxPairJoin) {
        lit.len += 2;
        *lit.countByte = static_cast<uint8_t>(lit.len - 1);
      } else {
        lit.countByte = cursor++;
        lit.len = 2;
        *lit.countByte = 1;
      }
      *cursor++ = d;
      *cursor++ = d;
      i = runEnd;
      continue;
    }

    // A run of two with no literal open, or of three or more.
    lit.countByte = nullptr;
    for (; r > kMaxUnit; r -= kMaxUnit) {
      *cursor++ = 0x81;
      *cursor++ = d;
    }
    if (r >= 2) {
      *cursor++ = static_cast<uint8_t>(1 - static_cast<int>(r));
      *cursor++ = d;
    } else {
      cursor = AppendLiteral(cursor, lit, &d, 1);
    }
    i = runEnd;
  }
  return static_cast<uint16_t>(cursor - out);
}

// ---- Span search ----

namespace {

constexpr int kMaxPixelEnd = 0x7FFF;

[[nodiscard]] constexpr bool IsPixelDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

// Pixel index within its byte of the first (highest) set bit of a non-zero byte.
[[nodiscard]] int FirstInkedPixelOf(uint8_t inked, int bitsPerPixel) {
  return std::countl_zero(inked) / bitsPerPixel;
}
// Pixel index within its byte of the last (lowest) set bit of a non-zero byte.
[[nodiscard]] int LastInkedPixelOf(uint8_t inked, int bitsPerPixel) {
  return (7 - std::countr_zero(inked)) / bitsPerPixel;
}

} // namespace

Status PlainFindInkSpan(const uint8_t *line, int16_t bitsPerPixel, int16_t *start, int16_t *count) {
  if (line == nullptr || start == nullptr || count == nullptr || !IsPixelDepth(bitsPerPixel))
    return Status::StepFailed;
  const int s = *start;
  const int n = *count;
  if (s < 0 || n < 0 || s + n > kMaxPixelEnd)
    return Status::StepFailed;
  if (n == 0)
    return Status::Ok;

  const int bpp = bitsPerPixel;
  const int perByte = 8 / bpp;
  const int e = s + n;
  const int endByte = (e - 1) / perByte;       // holds the segment's last pixel
  const int endPixels = (e - 1) % perByte + 1; // its pixels inside the segment
  const uint8_t endMask = PixelRangeMask(0, endPixels, bpp);

  // Forward: the first byte from pixel s on, then whole zero bytes, then the
  // segment's last byte only up to pixel e.
  int b = s / perByte;
  uint8_t inked = line[b] & PixelRangeMask(s % perByte, perByte, bpp);
  for (;;) {
    if (b == endByte)
      inked &= endMask;
    if (inked != 0)
      break;
    if (b == endByte) {
      *count = 0; // no ink: start unchanged
      return Status::Ok;
    }
    ++b;
    while (b < endByte && line[b] == 0)
      ++b;
    inked = line[b];
  }
  const int firstByte = b;
  const int first = firstByte * perByte + FirstInkedPixelOf(inked, bpp);

  // Backward from pixel e - 1; the byte of the first inked pixel stops the
  // step back at the latest, and any ink it holds lies at or after that pixel.
  b = endByte;
  inked = b == firstByte ? inked : static_cast<uint8_t>(line[b] & endMask);
  while (inked == 0)
    inked = line[--b];
  const int last = b * perByte + LastInkedPixelOf(inked, bpp);

  *start = static_cast<int16_t>(first);
  *count = static_cast<int16_t>(last - first + 1);
  return Status::Ok;
}

Status PlainByteSpanOf(const uint8_t *line, int16_t bitsPerPixel, int16_t *start, int16_t *count,
                       EdgeBytes *edges) {
  if (line == nullptr || start == nullptr || count == nullptr || edges == nullptr)
    return Status::StepFailed;
  edges->first = 0;
  edges->last = 0;

  int16_t spanStart = *start;
  int16_t spanCount = *count;
  if (const Status s = PlainFindInkSpan(line, bitsPerPixel, &spanStart, &spanCount); IsFailure(s))
    return s;
  if (spanCount == 0) {
    *start = 0;
    *count = 0;
    return Status::Ok;
  }

  const int bpp = bitsPerPixel;
  const int perByte = 8 / bpp;
  const int f = spanStart;
  const int e = f + spanCount;
  const int firstByte = f / perByte;
  const int endByte = e / perByte;
  int middle = endByte - firstByte - 1;

  uint8_t first = line[firstByte] & RightAlignedMasks[8 - f % perByte * bpp];
  uint8_t last = 0;
  if (e % perByte != 0)
    last = line[endByte] & LeftAlignedMasks[e % perByte * bpp];
  // The span begins and ends inside one byte: both masks apply to it.
  if (middle < 0) {
    middle = 0;
    first &= last;
    last = 0;
  }

  *start = static_cast<int16_t>(firstByte);
  *count = static_cast<int16_t>(middle);
  edges->first = first;
  edges->last = last;
  return Status::Ok;
}

// ---- Level packers ----

namespace {

using GroupCoder = void (*)(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]);

// A pair code is taken from the whole first source byte; the second pair is
// made of pixels cut to their low 3 bits. A pair with a pixel above 4 codes 0.
void PlainCodeFiveLevelGroupImpl(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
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
void PlainCodeSixLevelGroupImpl(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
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

uint16_t PlainPackFiveLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                            const EdgeBytes *edges, int16_t lineOffset) {
  return PackSpan(PlainCodeFiveLevelGroupImpl, out, span, byteCount, edges, lineOffset);
}

uint16_t PlainPackSixLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                           const EdgeBytes *edges, int16_t lineOffset) {
  return PackSpan(PlainCodeSixLevelGroupImpl, out, span, byteCount, edges, lineOffset);
}

void PlainCodeFiveLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
  PlainCodeFiveLevelGroupImpl(s0, s1, s2, out);
}
void PlainCodeSixLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]) {
  PlainCodeSixLevelGroupImpl(s0, s1, s2, out);
}

} // namespace inkband::reference
