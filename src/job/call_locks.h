// The blocks a producing call (a raster line or a page end) works in, locked
// for the length of the call.
#pragma once

#include "core/instance.h"

namespace inkband {

// Locks the staging buffer into stagingStart, the result block into
// lockedResult with its chunk list header and one-entry block into its list
// and singleEntry, and every active plane's band rows.
void LockCallBlocks(OutputInstance *instance);
// Drops what LockCallBlocks took, band rows first.
void UnlockCallBlocks(OutputInstance *instance);

} // namespace inkband
