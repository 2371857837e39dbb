/*
 * Copies decoded rows of varying length into buffers of fixed stride, so a reader can take width
 * pixels from each. DecodedLine calls DecodedRow once per plane and turns its false into a null
 * pointer.
 */
#include "host/decoded_rows.h"

#include <algorithm>

#include "engine/plane_layout.h"

namespace inkband::host {

bool DecodedRow(const stream::DecodedPage &page, int plane, int64_t line, int width,
                int bitsPerPixel, uint8_t *out) {
  const std::span<const uint8_t> got = page.Row(plane, line);
  if (got.empty())
    return false;
  const size_t stride = engine::RowStride(width, bitsPerPixel);
  const size_t n = std::min(got.size(), stride);
  std::copy_n(got.begin(), n, out);
  std::fill(out + n, out + stride, uint8_t{0});
  // Pixels past the width in the last byte are not the page's.
  const int used = (width * bitsPerPixel) % 8;
  // Pixels fill a byte from its high bits: 5 pixels of 2 bits leave used at 2, and the mask 0xC0
  // keeps only the last byte's first pixel.
  if (used != 0 && stride > 0)
    out[stride - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  return true;
}

void DecodedLine(const stream::DecodedPage &page, int64_t line, int width, int bitsPerPixel,
                 std::span<uint8_t> buffer, std::span<const uint8_t *> rows) {
  const size_t stride = engine::RowStride(width, bitsPerPixel);
  for (size_t p = 0; p < rows.size(); ++p) {
    uint8_t *row = buffer.data() + p * stride;
    rows[p] = DecodedRow(page, static_cast<int>(p), line, width, bitsPerPixel, row) ? row : nullptr;
  }
}

} // namespace inkband::host
