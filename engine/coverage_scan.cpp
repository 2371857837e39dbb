// Zero and full-ink scans: words or vectors of 32 bytes and more a step.
#include "engine/coverage_scan.h"

#include <cstring>

#if INKBAND_RENDER_AVX2
#include <immintrin.h>
#endif

namespace inkband::engine {
namespace {

// 32 bytes a step (the compiler vectorises the ORs), stopping at the first
// ink.
bool AllZero(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    // Copying into words lets p have any alignment, as a row may start anywhere.
    std::memcpy(w, p + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) != 0)
      return false;
  }
  for (; i < n; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

// An empty range gives true, as in AllZero.
bool FullOrBlank(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0 && p[i] != 255)
      return false;
  return true;
}

#if INKBAND_RENDER_AVX2
// 128 bytes a step.
INKBAND_RENDER_TARGET_AVX2 bool AllZeroAvx2(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const auto *v = reinterpret_cast<const __m256i *>(p + i);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    if (!_mm256_testz_si256(any, any))
      return false;
  }
  // The rest, under 128 bytes, goes to the word loop: for n = 200 one vector step covers 128, then
  // AllZero takes the last 72 as two steps of 32 and 8 single bytes.
  return AllZero(p + i, n - i);
}

INKBAND_RENDER_TARGET_AVX2 bool FullOrBlankAvx2(const uint8_t *p, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    // Each byte equal to 0 or to 255 (-1 as a signed byte) becomes 0xFF, any other 0.
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(-1)));
    // The mask holds one bit per byte, so -1 means all 32 matched; a single 128 leaves its bit
    // clear and ends the scan.
    if (_mm256_movemask_epi8(ends) != -1)
      return false;
  }
  return FullOrBlank(p + i, n - i);
}
#endif

} // namespace

bool AllBlank(const uint8_t *coverage, size_t n, RenderPath path) {
#if INKBAND_RENDER_AVX2
  // The caller must pass Avx2 only on a processor that has it, since nothing here checks.
  if (path == RenderPath::Avx2)
    return AllZeroAvx2(coverage, n);
#endif
  (void)path;
  return AllZero(coverage, n);
}

bool AllFullOrBlank(const uint8_t *coverage, size_t n, RenderPath path) {
#if INKBAND_RENDER_AVX2
  if (path == RenderPath::Avx2)
    return FullOrBlankAvx2(coverage, n);
#endif
  (void)path;
  return FullOrBlank(coverage, n);
}

} // namespace inkband::engine
