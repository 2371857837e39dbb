// Copying coded rows into output buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband {

// Copies n bytes; the two stretches must not overlap. Unlike some C
// libraries' memcpy, its speed does not depend on where the destination lies
// relative to the source: rows land in output buffers at any offset.
void CopyBytes(uint8_t *dst, const uint8_t *src, size_t n);

} // namespace inkband
