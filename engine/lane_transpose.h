// Rows to vector lanes and back, for the diffusions that run rows or strips
// side by side in the lanes of AVX2 vectors: eight rows of 32 bytes become
// 32 cells of 8 bytes (byte r of cell j from row r, byte j), and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/render_kernel_path.h"

#if INKBAND_RENDER_AVX2
#include <immintrin.h>

namespace inkband::engine {

// dst cell j (8 bytes), byte r = rows[r][j], for 8 rows of 32 bytes: the
// 8 x 8 transposes of four cells at once.
INKBAND_RENDER_TARGET_AVX2 inline void RowsToLanes(const uint8_t *const rows[8], uint8_t *dst) {
  __m256i r[8];
  for (size_t i = 0; i < 8; ++i)
    r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[i]));
  // Within each 128-bit half: bytes of rows 2i and 2i + 1 paired, then four
  // rows, then all eight (cells 2k, 2k + 1 of the half in c[k]).
  __m256i a[8], b[8], c[8];
  for (size_t i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  for (size_t i = 0; i < 2; ++i) {
    b[4 * i] = _mm256_unpacklo_epi16(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm256_unpackhi_epi16(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm256_unpacklo_epi16(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm256_unpackhi_epi16(a[4 * i + 1], a[4 * i + 3]);
  }
  for (size_t i = 0; i < 4; ++i) {
    c[2 * i] = _mm256_unpacklo_epi32(b[i], b[i + 4]);
    c[2 * i + 1] = _mm256_unpackhi_epi32(b[i], b[i + 4]);
  }
  auto *out = reinterpret_cast<__m256i *>(dst);
  for (size_t k = 0; k < 4; ++k) {
    _mm256_storeu_si256(out + k, _mm256_permute2x128_si256(c[2 * k], c[2 * k + 1], 0x20));
    _mm256_storeu_si256(out + 4 + k, _mm256_permute2x128_si256(c[2 * k], c[2 * k + 1], 0x31));
  }
}

// The inverse: rows[r][j] = src cell j (8 bytes), byte r, for 32 cells: each
// lane's bytes paired by cell, an 8 x 8 transpose of the pairs in each
// 128-bit half, then the two halves' pairs interleaved.
INKBAND_RENDER_TARGET_AVX2 inline void LanesToRows(const uint8_t *src, uint8_t *const rows[8]) {
  const __m256i byLane = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0,
                                          8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const __m256i halves = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                          1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i r[8], s[8], t[8];
  for (size_t k = 0; k < 8; ++k)
    r[k] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32 * k)),
                               byLane);
  for (size_t i = 0; i < 4; ++i) {
    s[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    s[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (size_t i = 0; i < 2; ++i) {
    t[4 * i] = _mm256_unpacklo_epi32(s[4 * i], s[4 * i + 2]);
    t[4 * i + 1] = _mm256_unpackhi_epi32(s[4 * i], s[4 * i + 2]);
    t[4 * i + 2] = _mm256_unpacklo_epi32(s[4 * i + 1], s[4 * i + 3]);
    t[4 * i + 3] = _mm256_unpackhi_epi32(s[4 * i + 1], s[4 * i + 3]);
  }
  for (size_t i = 0; i < 4; ++i) {
    const __m256i lanes[2] = {_mm256_unpacklo_epi64(t[i], t[i + 4]),
                              _mm256_unpackhi_epi64(t[i], t[i + 4])};
    for (size_t h = 0; h < 2; ++h)
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(rows[2 * i + h]),
                          _mm256_shuffle_epi8(_mm256_permute4x64_epi64(lanes[h], 0xd8), halves));
  }
}

// The same for rows a stride apart.
INKBAND_RENDER_TARGET_AVX2 inline void Transpose8x32(const uint8_t *src, size_t srcStride,
                                                     uint8_t *dst) {
  const uint8_t *rows[8];
  for (size_t i = 0; i < 8; ++i)
    rows[i] = src + i * srcStride;
  RowsToLanes(rows, dst);
}

INKBAND_RENDER_TARGET_AVX2 inline void Transpose32x8(const uint8_t *src, uint8_t *dst,
                                                     size_t dstStride) {
  uint8_t *rows[8];
  for (size_t i = 0; i < 8; ++i)
    rows[i] = dst + i * dstStride;
  LanesToRows(src, rows);
}

} // namespace inkband::engine

#endif
