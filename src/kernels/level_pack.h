// Five- and six-level pixel packing: three source bytes become two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/plane_coding.h"
#include "kernels/ink_span.h"

namespace inkband {

// Bytes written for a span of n source bytes, at most.
[[nodiscard]] constexpr size_t LevelPackBound(size_t n) { return 2 * ((n + 2) / 3 + 1); }

// out: where group k of the line's three-byte grid lands at offset 2k minus
// twice the groups before the span; span: the span's first byte in the line;
// byteCount: bytes from the first to the last span byte; lineOffset: index of
// the span's first byte in the line. Returns the bytes written.
using LevelPacker = uint16_t (*)(uint8_t *out, const uint8_t *span, int16_t byteCount,
                                 const EdgeBytes *edges, int16_t lineOffset);

[[nodiscard]] uint16_t PackFiveLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                                     const EdgeBytes *edges, int16_t lineOffset);
[[nodiscard]] uint16_t PackSixLevel(uint8_t *out, const uint8_t *span, int16_t byteCount,
                                    const EdgeBytes *edges, int16_t lineOffset);

// The packer of a plane coding; null for plain planes.
[[nodiscard]] LevelPacker LevelPackerFor(PlaneCoding coding);

} // namespace inkband
