// Turning a finished band into skip, colour-set and band-block commands.
#pragma once

#include <cstdint>

#include "interface/instance.h"

namespace inkband {

// Locks each active plane's band buffer into bandBase and its row slots into
// rowPtr, for one call; UnlockBandRows drops them again.
void LockBandRows(OutputInstance *instance);
void UnlockBandRows(OutputInstance *instance);

// Empties the current band: no flags, every row length 0, bandRow 0.
void ClearBand(OutputInstance *instance);

// Each returns the node in which writing goes on, or null when memory ran out.
[[nodiscard]] BufferNode *EmitBand(OutputInstance *instance, BufferNode *node);
[[nodiscard]] BufferNode *EmitLineSkip(int32_t count, BufferNode *node);
[[nodiscard]] BufferNode *EmitColorSet(int16_t planeCount, BufferNode *node);
[[nodiscard]] BufferNode *EmitPlaneBlock(int16_t bandHeight, PlaneBand *band,
                                         BufferNode *node);
// Moves the band position on past blankLines (>= 0) blank lines: the current
// band goes to EmitBand when a band boundary is passed, and the blank bands
// after it are counted into pendingSkip in one step. The same bytes as one
// EmitBand per boundary passed; null when memory ran out.
[[nodiscard]] BufferNode *PassBlankLines(OutputInstance *instance, BufferNode *node,
                                         int64_t blankLines);
// Writes one skip command without a room check: 7 bytes, or 0 for count <= 0.
[[nodiscard]] uint16_t EmitSkipCommand(int16_t count, uint8_t *at);

} // namespace inkband
