// The module's PackBits coder. The printer receives these exact bytes, so the
// choices below are fixed, not merely decodable:
//
//   for each maximal run of r equal bytes d, in one pass:
//     r == 1:                 append d to the open literal (open one if none);
//                             a literal closes when it holds 128 bytes
//     r == 2, literal open:   join it while it holds at most 125 bytes, else
//                             open a new literal d d
//     otherwise:              close any literal; write 81 d per 128 bytes while
//                             more than 128 remain, then 1 - r, d for r >= 2 or
//                             open a literal with d for r == 1
//
// A stretch of single bytes is copied into literals in one go instead of a
// byte at a time; runs are measured a word at a time.
#include "encode/packbits.h"

#include <algorithm>
#include <cstring>

namespace inkband {

namespace {

constexpr size_t kMaxUnit = 128;     // bytes in one literal or repeat unit
constexpr size_t kMaxPairJoin = 125; // literal bytes up to which a pair joins

// The longest input whose code the 16-bit result can always count.
static_assert(PackBitsBound(65018) <= 0xFFFF && PackBitsBound(65019) > 0xFFFF);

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

uint16_t PackBitsEncode(uint8_t *out, const uint8_t *in, uint16_t len) {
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

uint16_t EncodeZeroRun(uint8_t *out, int16_t count) {
  if (count < 1)
    return 0;
  uint8_t *cursor = out;
  int n = count;
  for (; n > static_cast<int>(kMaxUnit); n -= static_cast<int>(kMaxUnit)) {
    *cursor++ = 0x81;
    *cursor++ = 0x00;
  }
  *cursor++ = static_cast<uint8_t>(1 - n);
  *cursor++ = 0x00;
  return static_cast<uint16_t>(cursor - out);
}

} // namespace inkband
