// The skip command (ESC ( e): blank bands the printer passes over.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace inkband {

// Writes one skip command without a room check: 7 bytes, or 0 for count <= 0.
[[nodiscard]] uint16_t EmitSkipCommand(int16_t count, uint8_t *at);
// Writes count blank bands as skips of at most 0x7FFF each, asking the chain
// for room first; the node in which writing goes on, or null when memory ran
// out.
[[nodiscard]] BufferNode *EmitLineSkip(int32_t count, BufferNode *node);

} // namespace inkband
