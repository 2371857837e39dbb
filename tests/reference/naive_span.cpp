// Pixel-by-pixel span search, for comparison with the byte-skipping one.
#include "reference/naive_span.h"

#include <cstddef>
#include <vector>

namespace inkband::reference {

// At 2 bits per pixel, pixel 5 is the second of byte 1: the shift is 8 - 2 * 2 = 4, which reads
// bits 5 and 4.
int PixelAt(const uint8_t *line, int bitsPerPixel, int i) {
  const int perByte = 8 / bitsPerPixel;
  const int shift = 8 - bitsPerPixel * (i % perByte + 1);
  return line[i / perByte] >> shift & ((1 << bitsPerPixel) - 1);
}

PixelSpan NaiveInkSpan(const uint8_t *line, int bitsPerPixel, int start, int count) {
  int first = -1, last = -1;
  for (int i = start; i < start + count; ++i) {
    if (PixelAt(line, bitsPerPixel, i) != 0) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  if (first < 0)
    return {start, 0};
  return {first, last - first + 1};
}

// At 1 bit per pixel, ink from pixel 3 to pixel 20 has its end at 21: the first byte is 0, byte 1
// is the one middle byte, and byte 2 gives the last edge with its top five bits.
ByteSpan NaiveByteSpan(const uint8_t *line, int bitsPerPixel, int start, int count) {
  const PixelSpan px = NaiveInkSpan(line, bitsPerPixel, start, count);
  if (px.count == 0)
    return {};
  const int perByte = 8 / bitsPerPixel;
  const int end = px.start + px.count;
  // The extra byte keeps the index of the end byte valid when the span stops on a byte border.
  std::vector<uint8_t> masked(static_cast<size_t>(end / perByte + 1), 0);
  for (int i = px.start; i < end; ++i) {
    const int shift = 8 - bitsPerPixel * (i % perByte + 1);
    masked[i / perByte] |= static_cast<uint8_t>(PixelAt(line, bitsPerPixel, i) << shift);
  }
  const int b0 = px.start / perByte;
  const int b1 = end / perByte;
  ByteSpan r;
  r.start = b0;
  r.first = masked[b0];
  if (end % perByte == 0) {
    r.count = b1 - b0 - 1; // the span's last byte is whole: a middle byte or `first`
  } else if (b1 == b0) {
    r.count = 0; // within one byte: `first` holds it all
  } else {
    r.count = b1 - b0 - 1;
    r.last = masked[b1];
  }
  return r;
}

} // namespace inkband::reference
