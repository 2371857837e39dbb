// The page header writers.
#pragma once

#include <cstdint>

#include "interface/instance.h"

namespace inkband {

// ESC ( I and ESC ( J; returns 12.
[[nodiscard]] uint16_t EmitJobHeader(const OutputInstance *instance,
                                     uint8_t *destination);
// ESC ( r for the code; returns 7. Not called for code 10.
[[nodiscard]] uint16_t EmitFeedMode(int16_t feedModeCode, uint8_t *destination);

} // namespace inkband
