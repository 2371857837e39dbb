// Coding whole groups of the five- and six-level packers: three source bytes
// (six 4-bit pixels) to two output bytes, many groups at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband {

// Codes groups k = 0 .. groups - 1: src[3k..3k+2] to out[2k], out[2k+1].
void PackFiveLevelGroups(uint8_t *out, const uint8_t *src, size_t groups);
void PackSixLevelGroups(uint8_t *out, const uint8_t *src, size_t groups);

} // namespace inkband
