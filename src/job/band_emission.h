// Finishing bands: the band position, pending skips and the colour set.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace inkband {

// Locks each active plane's band buffer into bandBase and its row slots into
// rowPtr, for one call; UnlockBandRows drops them again.
void LockBandRows(OutputInstance *instance);
void UnlockBandRows(OutputInstance *instance);

// Empties the current band: no flags, every row length 0, bandRow 0.
void ClearBand(OutputInstance *instance);

// Each returns the node in which writing goes on, or null when memory ran out.
// A failed EmitBand leaves the band, its pending skip and its colour set as
// they were, for the next call to emit again.
[[nodiscard]] BufferNode *EmitBand(OutputInstance *instance, BufferNode *node);
// Moves the band position on past blankLines (>= 0) blank lines: the current
// band goes to EmitBand when a band boundary is passed, and the blank bands
// after it are counted into pendingSkip in one step. The same bytes as one
// EmitBand per boundary passed; null when memory ran out.
[[nodiscard]] BufferNode *PassBlankLines(OutputInstance *instance, BufferNode *node,
                                         int64_t blankLines);

} // namespace inkband
