// Writers for the byte orders of the command stream.
#pragma once

#include <cstdint>

namespace inkband {

// Parameter lengths travel low byte first.
inline void WriteLe16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// The skip count is the one number written high byte first.
inline void WriteBe16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v & 0xFF);
}

} // namespace inkband
