// Zero-byte scans for the span search: lines are mostly blank, so whole
// words (portable) or four 32-byte vectors (AVX2) are tested at once, and
// only the word or vector that holds ink is looked at byte by byte.
#include "kernels/zero_scan.h"

#include "kernels/word_access.h"

#if INKBAND_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace inkband {

size_t LeadingZeroBytesPortable(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    if ((LoadWord(p + i) | LoadWord(p + i + 8) | LoadWord(p + i + 16) | LoadWord(p + i + 24)) != 0)
      break;
  }
  for (; n - i >= 8; i += 8) {
    if (const uint64_t w = LoadWord(p + i); w != 0)
      return i + static_cast<size_t>(FirstSetByte(w));
  }
  for (; i < n; ++i)
    if (p[i] != 0)
      return i;
  return n;
}

size_t TrailingZeroBytesPortable(const uint8_t *p, size_t n) {
  size_t end = n; // p[end..n) is zero
  for (; end >= 32; end -= 32) {
    const uint8_t *q = p + end - 32;
    if ((LoadWord(q) | LoadWord(q + 8) | LoadWord(q + 16) | LoadWord(q + 24)) != 0)
      break;
  }
  for (; end >= 8; end -= 8) {
    if (const uint64_t w = LoadWord(p + end - 8); w != 0)
      return n - (end - 8 + static_cast<size_t>(LastSetByte(w))) - 1;
  }
  for (; end > 0; --end)
    if (p[end - 1] != 0)
      return n - end;
  return n;
}

#if INKBAND_HAVE_AVX2_KERNELS

namespace {

INKBAND_TARGET_AVX2 inline __m256i Load32(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
// Bit k set when byte k of v is not zero.
INKBAND_TARGET_AVX2 inline uint32_t NonZeroBits(__m256i v) {
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// The OR of the 128 bytes at p, as one vector.
INKBAND_TARGET_AVX2 inline __m256i Or4(const uint8_t *p) {
  return _mm256_or_si256(_mm256_or_si256(Load32(p), Load32(p + 32)),
                         _mm256_or_si256(Load32(p + 64), Load32(p + 96)));
}

} // namespace

INKBAND_TARGET_AVX2 size_t LeadingZeroBytesAvx2(const uint8_t *p, size_t n) {
  if (n < 32)
    return LeadingZeroBytesPortable(p, n);
  size_t i = 0;
  for (; n - i >= 256; i += 256) {
    const __m256i o = _mm256_or_si256(Or4(p + i), Or4(p + i + 128));
    if (!_mm256_testz_si256(o, o))
      break;
  }
  if (n - i >= 128) {
    const __m256i o = Or4(p + i);
    if (_mm256_testz_si256(o, o))
      i += 128;
  }
  for (; n - i >= 32; i += 32) {
    if (const uint32_t bits = NonZeroBits(Load32(p + i)); bits != 0)
      return i + static_cast<size_t>(__builtin_ctz(bits));
  }
  if (i == n)
    return n;
  // The last 32 bytes, of which those before i are known to be zero.
  const size_t base = n - 32;
  const uint32_t bits = NonZeroBits(Load32(p + base)) & (~0u << (i - base));
  return bits != 0 ? base + static_cast<size_t>(__builtin_ctz(bits)) : n;
}

INKBAND_TARGET_AVX2 size_t TrailingZeroBytesAvx2(const uint8_t *p, size_t n) {
  if (n < 32)
    return TrailingZeroBytesPortable(p, n);
  size_t end = n;
  for (; end >= 128; end -= 128) {
    const uint8_t *q = p + end - 128;
    const __m256i o = _mm256_or_si256(_mm256_or_si256(Load32(q), Load32(q + 32)),
                                      _mm256_or_si256(Load32(q + 64), Load32(q + 96)));
    if (!_mm256_testz_si256(o, o))
      break;
  }
  for (; end >= 32; end -= 32) {
    if (const uint32_t bits = NonZeroBits(Load32(p + end - 32)); bits != 0)
      return n - (end - 32 + 31 - static_cast<size_t>(__builtin_clz(bits))) - 1;
  }
  if (end == 0)
    return n;
  // The first 32 bytes, of which those from end on are known to be zero.
  const uint32_t bits = NonZeroBits(Load32(p)) & ((1u << end) - 1);
  return bits != 0 ? n - (31 - static_cast<size_t>(__builtin_clz(bits))) - 1 : n;
}

#endif

} // namespace inkband
