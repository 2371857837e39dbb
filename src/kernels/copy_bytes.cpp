// Row copies: a plain 32-byte vector loop on the AVX2 path. Some memcpy
// versions switch to a string instruction for copies of a few kilobytes,
// which runs many times slower when the destination lies a few bytes past
// the source modulo 4096, and coded rows are copied at every such offset.
#include "kernels/copy_bytes.h"

#include <cstring>

#include "core/kernel_path.h"

#if INKBAND_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace inkband {

namespace {

#if INKBAND_HAVE_AVX2_KERNELS
INKBAND_TARGET_AVX2 inline __m256i Load(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
INKBAND_TARGET_AVX2 inline void Store(uint8_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

INKBAND_TARGET_AVX2 void CopyBytesAvx2(uint8_t *dst, const uint8_t *src, size_t n) {
  if (n < 32) {
    std::memcpy(dst, src, n); // short copies never take the string instruction
    return;
  }
  size_t k = 0;
  for (; n - k >= 128; k += 128) {
    const __m256i a = Load(src + k), b = Load(src + k + 32), c = Load(src + k + 64),
                  d = Load(src + k + 96);
    Store(dst + k, a);
    Store(dst + k + 32, b);
    Store(dst + k + 64, c);
    Store(dst + k + 96, d);
  }
  for (; n - k >= 32; k += 32)
    Store(dst + k, Load(src + k));
  if (k < n)
    Store(dst + n - 32, Load(src + n - 32));
}
#endif

} // namespace

void CopyBytes(uint8_t *dst, const uint8_t *src, size_t n) {
#if INKBAND_HAVE_AVX2_KERNELS
  if (ActiveKernelPath() == KernelPath::Avx2) {
    CopyBytesAvx2(dst, src, n);
    return;
  }
#endif
  std::memcpy(dst, src, n);
}

} // namespace inkband
