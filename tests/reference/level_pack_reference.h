// The level packers worked out pixel by pixel from their rules, no tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace inkband::reference {

// Packs a span (its line bytes, the masked edge bytes and its line offset) as
// plane type 1 (five levels) or 2 (six levels) would.
[[nodiscard]] std::vector<uint8_t> ReferenceLevelPack(int planeType,
                                                      std::span<const uint8_t> spanBytes,
                                                      uint8_t first, uint8_t last, int lineOffset);

} // namespace inkband::reference
