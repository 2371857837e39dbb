// Counting zero bytes at either end of a stretch, many bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernel_path.h"

namespace inkband {

// The kernels of each path; callers use the two functions below.
[[nodiscard]] size_t LeadingZeroBytesPortable(const uint8_t *p, size_t n);
[[nodiscard]] size_t TrailingZeroBytesPortable(const uint8_t *p, size_t n);
#if INKBAND_HAVE_AVX2_KERNELS
[[nodiscard]] size_t LeadingZeroBytesAvx2(const uint8_t *p, size_t n);
[[nodiscard]] size_t TrailingZeroBytesAvx2(const uint8_t *p, size_t n);
#endif

// Number of zero bytes at the start of p[0..n): the index of the first
// non-zero byte, or n when all are zero. Reads only p[0..n).
[[nodiscard]] inline size_t LeadingZeroBytes(const uint8_t *p, size_t n) {
#if INKBAND_HAVE_AVX2_KERNELS
  if (ActiveKernelPath() == KernelPath::Avx2)
    return LeadingZeroBytesAvx2(p, n);
#endif
  return LeadingZeroBytesPortable(p, n);
}

// Number of zero bytes at the end of p[0..n): the last non-zero byte is
// p[n - 1 - result]; n when all are zero. Reads only p[0..n).
[[nodiscard]] inline size_t TrailingZeroBytes(const uint8_t *p, size_t n) {
#if INKBAND_HAVE_AVX2_KERNELS
  if (ActiveKernelPath() == KernelPath::Avx2)
    return TrailingZeroBytesAvx2(p, n);
#endif
  return TrailingZeroBytesPortable(p, n);
}

} // namespace inkband
