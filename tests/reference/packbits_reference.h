// The row coder's rules followed one byte at a time, for comparison.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace inkband::reference {

// PackBits with the printer's literal and pair rules, coded step by step.
[[nodiscard]] std::vector<uint8_t> ReferencePackBits(std::span<const uint8_t> in);

} // namespace inkband::reference
