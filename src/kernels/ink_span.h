// Finding the inked span of a plane line.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace inkband {

// The masked edge bytes of an inked span.
struct EdgeBytes {
  uint8_t first; // byte of the first inked pixel, pixels before the span cleared
  uint8_t last;  // partial byte of the last inked pixel, pixels after cleared; or 0
};
static_assert(sizeof(EdgeBytes) == 2);

// start/count: a pixel segment in, the first inked pixel and span length out.
// Ok or StepFailed (start and count unchanged then).
[[nodiscard]] Status FindInkSpan(const uint8_t *line, int16_t bitsPerPixel, int16_t *start,
                                 int16_t *count);

// start/count: a pixel segment in, the span's first byte index and number of
// middle bytes out; edges filled. Ok or StepFailed.
[[nodiscard]] Status ByteSpanOf(const uint8_t *line, int16_t bitsPerPixel, int16_t *start,
                                int16_t *count, EdgeBytes *edges);

} // namespace inkband
