// Plain, byte-at-a-time versions of the span search, the PackBits coder and
// the level packers, against which the word and vector kernels are checked.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "kernels/ink_span.h"
#include "kernels/level_pack.h"

namespace inkband::reference {

[[nodiscard]] uint16_t PlainPackBitsEncode(uint8_t *out, const uint8_t *in, uint16_t len);

[[nodiscard]] Status PlainFindInkSpan(const uint8_t *line, int16_t bitsPerPixel, int16_t *start,
                                      int16_t *count);
[[nodiscard]] Status PlainByteSpanOf(const uint8_t *line, int16_t bitsPerPixel, int16_t *start,
                                     int16_t *count, EdgeBytes *edges);

[[nodiscard]] uint16_t PlainPackFiveLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                                          const EdgeBytes *edges, int16_t lineOffset);
[[nodiscard]] uint16_t PlainPackSixLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                                         const EdgeBytes *edges, int16_t lineOffset);

// One group of three source bytes to two output bytes.
void PlainCodeFiveLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]);
void PlainCodeSixLevelGroup(uint8_t s0, uint8_t s1, uint8_t s2, uint8_t out[2]);

} // namespace inkband::reference
