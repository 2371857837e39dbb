// Counting zero bytes at either end of a stretch, many bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband {

// Number of zero bytes at the start of p[0..n): the index of the first
// non-zero byte, or n when all are zero. Reads only p[0..n).
[[nodiscard]] size_t LeadingZeroBytes(const uint8_t *p, size_t n);

// Number of zero bytes at the end of p[0..n): the last non-zero byte is
// p[n - 1 - result]; n when all are zero. Reads only p[0..n).
[[nodiscard]] size_t TrailingZeroBytes(const uint8_t *p, size_t n);

} // namespace inkband
