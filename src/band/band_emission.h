// Turning a finished band into skip, colour-set and band-block commands.
#pragma once

#include <cstdint>

#include "interface/instance.h"

namespace inkband {

// Each returns the node in which writing goes on, or null when memory ran out.
[[nodiscard]] BufferNode *EmitBand(OutputInstance *instance, BufferNode *node);
[[nodiscard]] BufferNode *EmitLineSkip(int32_t count, BufferNode *node);
[[nodiscard]] BufferNode *EmitColorSet(int16_t planeCount, BufferNode *node);
[[nodiscard]] BufferNode *EmitPlaneBlock(int16_t bandHeight, PlaneBand *band,
                                         BufferNode *node);
// Writes one skip command without a room check: 7 bytes, or 0 for count <= 0.
[[nodiscard]] uint16_t EmitSkipCommand(int16_t count, uint8_t *at);

} // namespace inkband
