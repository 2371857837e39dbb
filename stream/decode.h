// Decoding primitives for the module's row code: PackBits and the inverse of
// the five- and six-level packers. Not part of the shared library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inkband/inkband_config.h"

namespace inkband::stream {

// Decodes PackBits units from in until it is used up or a 0x80 count byte is
// met (the row terminator). Returns the bytes decoded and how many input bytes
// were consumed (the terminator not included), or nullopt when a unit is
// truncated.
struct PackBitsResult {
  std::vector<uint8_t> bytes;
  size_t consumed = 0;
};
[[nodiscard]] std::optional<PackBitsResult> PackBitsDecode(std::span<const uint8_t> in);

// Two packed bytes back to three source bytes (six 4-bit pixels).
void UnpackFiveLevelGroup(uint8_t b0, uint8_t b1, uint8_t out[3]);
void UnpackSixLevelGroup(uint8_t b0, uint8_t b1, uint8_t out[3]);

// A whole packed row back to 4-bit pixel bytes on the line's three-byte
// grid: packed byte 2k and 2k+1 give line bytes 3k..3k+2. An odd trailing
// byte is a first output byte alone. planeType 1 five-level, 2 six-level.
// The index of the first byte of a packed row that no group of the plane
// type's packer produces (a plane read with the wrong packing), or -1.
[[nodiscard]] long FirstInvalidPackedByte(std::span<const uint8_t> packed, int planeType);

[[nodiscard]] std::vector<uint8_t> UnpackLevels(std::span<const uint8_t> packed, int planeType);

} // namespace inkband::stream
