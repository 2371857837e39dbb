// The band block (ESC ( F): one plane's coded rows of one band.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace inkband {

// Writes the block of the band's first bandHeight rows; the node in which
// writing goes on, or null when memory ran out.
[[nodiscard]] BufferNode *EmitPlaneBlock(int16_t bandHeight, const PlaneBand *band,
                                         BufferNode *node);

} // namespace inkband
