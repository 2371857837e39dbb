// Pixel-by-pixel span search: what the span operations must find.
#pragma once

#include <cstdint>

namespace inkband::reference {

// Value of pixel i of a line packed from the most significant bit down.
[[nodiscard]] int PixelAt(const uint8_t *line, int bitsPerPixel, int i);

// First inked pixel and span length within the segment; count 0 when blank.
struct PixelSpan {
  int start = 0;
  int count = 0;
};
[[nodiscard]] PixelSpan NaiveInkSpan(const uint8_t *line, int bitsPerPixel, int start, int count);

// The whole-byte form of the span: first byte index, middle bytes and the two
// masked edge bytes, made by copying the span's pixels one by one.
struct ByteSpan {
  int start = 0;
  int count = 0;
  uint8_t first = 0;
  uint8_t last = 0;
};
[[nodiscard]] ByteSpan NaiveByteSpan(const uint8_t *line, int bitsPerPixel, int start, int count);

} // namespace inkband::reference
