// The colour-set command (ESC ( L): the printer's inks, one letter per plane.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace inkband {

// Writes the set for planeCount after asking the chain for its reserve
// (11, 12 for seven planes, 13 for eight); the node in which writing goes
// on, or null when memory ran out.
[[nodiscard]] BufferNode *EmitColorSet(int16_t planeCount, BufferNode *node);

} // namespace inkband
