// Finding the inked span of a plane line: the first and last inked pixel of a
// segment, and the span as whole bytes with its two masked edge bytes.
//
// Lines are mostly blank, so both searches move over zero bytes many at a
// time (encode/zero_scan.cpp) and look at single pixels only in the partial
// bytes at the segment's ends and in the byte where ink is first met. Only the
// bytes that hold pixels of the segment are read.
#include "kernels/ink_span.h"

#include <bit>

#include "kernels/zero_scan.h"
#include "tables/pixel_masks.h"

namespace inkband {

namespace {

constexpr int kMaxPixelEnd = 0x7FFF;

[[nodiscard]] constexpr bool IsPixelDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

// Pixel index within its byte of the first (highest) set bit of a non-zero byte.
[[nodiscard]] int FirstInkedPixelOf(uint8_t inked, int bitsPerPixel) {
  return std::countl_zero(inked) >> std::countr_zero(static_cast<unsigned>(bitsPerPixel));
}
// Pixel index within its byte of the last (lowest) set bit of a non-zero byte.
[[nodiscard]] int LastInkedPixelOf(uint8_t inked, int bitsPerPixel) {
  return (7 - std::countr_zero(inked)) >> std::countr_zero(static_cast<unsigned>(bitsPerPixel));
}

// Pixels per byte are a power of two, and positions are never negative, so
// byte index and pixel within the byte come from a shift and a mask.
[[nodiscard]] int ByteShiftOf(int bitsPerPixel) {
  return 3 - std::countr_zero(static_cast<unsigned>(bitsPerPixel));
}

// Both operations run the search inline: a blank line of a few hundred bytes
// costs little more than the zero scan itself.
[[gnu::always_inline]] inline Status SearchInkSpan(const uint8_t *line, int16_t bitsPerPixel,
                                                   int16_t *start, int16_t *count) {
  if (line == nullptr || start == nullptr || count == nullptr || !IsPixelDepth(bitsPerPixel))
    return Status::StepFailed;
  const int s = *start;
  const int n = *count;
  if (s < 0 || n < 0 || s + n > kMaxPixelEnd)
    return Status::StepFailed;
  if (n == 0)
    return Status::Ok;

  const int bpp = bitsPerPixel;
  const int shift = ByteShiftOf(bpp);
  const int perByte = 1 << shift;
  const int e = s + n;
  const int endByte = (e - 1) >> shift;                // holds the segment's last pixel
  const int endPixels = ((e - 1) & (perByte - 1)) + 1; // its pixels inside the segment
  const uint8_t endMask = PixelRangeMask(0, endPixels, bpp);

  // Forward: the first byte from pixel s on, then whole zero bytes, then the
  // segment's last byte only up to pixel e.
  int b = s >> shift;
  uint8_t inked = line[b] & PixelRangeMask(s & (perByte - 1), perByte, bpp);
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
    b += static_cast<int>(LeadingZeroBytes(line + b, static_cast<size_t>(endByte - b)));
    inked = line[b];
  }
  const int firstByte = b;
  const int first = firstByte * perByte + FirstInkedPixelOf(inked, bpp);

  // Backward from pixel e - 1; the byte of the first inked pixel stops the
  // step back at the latest, and any ink it holds lies at or after that pixel.
  b = endByte;
  inked = b == firstByte ? inked : static_cast<uint8_t>(line[b] & endMask);
  if (inked == 0) {
    b -= 1 +
         static_cast<int>(TrailingZeroBytes(line + firstByte, static_cast<size_t>(b - firstByte)));
    inked = line[b];
  }
  const int last = b * perByte + LastInkedPixelOf(inked, bpp);

  *start = static_cast<int16_t>(first);
  *count = static_cast<int16_t>(last - first + 1);
  return Status::Ok;
}

} // namespace

Status FindInkSpan(const uint8_t *line, int16_t bitsPerPixel, int16_t *start, int16_t *count) {
  return SearchInkSpan(line, bitsPerPixel, start, count);
}

Status ByteSpanOf(const uint8_t *line, int16_t bitsPerPixel, int16_t *start, int16_t *count,
                  EdgeBytes *edges) {
  if (line == nullptr || start == nullptr || count == nullptr || edges == nullptr)
    return Status::StepFailed;
  edges->first = 0;
  edges->last = 0;

  int16_t spanStart = *start;
  int16_t spanCount = *count;
  if (const Status s = SearchInkSpan(line, bitsPerPixel, &spanStart, &spanCount); IsFailure(s))
    return s;
  if (spanCount == 0) {
    *start = 0;
    *count = 0;
    return Status::Ok;
  }

  const int bpp = bitsPerPixel;
  const int shift = ByteShiftOf(bpp);
  const int perByte = 1 << shift;
  const int f = spanStart;
  const int e = f + spanCount;
  const int firstByte = f >> shift;
  const int endByte = e >> shift;
  int middle = endByte - firstByte - 1;

  uint8_t first = line[firstByte] & RightAlignedMasks[8 - (f & (perByte - 1)) * bpp];
  uint8_t last = 0;
  if ((e & (perByte - 1)) != 0)
    last = line[endByte] & LeftAlignedMasks[(e & (perByte - 1)) * bpp];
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

} // namespace inkband
