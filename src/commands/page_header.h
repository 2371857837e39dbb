// The page header: page start, band height and feed mode (ESC ( I, J, r).
#pragma once

#include <cstdint>

namespace inkband {

// ESC ( I and ESC ( J for the band height at destination; returns 12.
[[nodiscard]] uint16_t EmitJobHeader(int16_t bandHeight, uint8_t *destination);
// ESC ( r for the code at destination; returns 7. Not called for code 10.
[[nodiscard]] uint16_t EmitFeedMode(int16_t feedModeCode, uint8_t *destination);

} // namespace inkband
