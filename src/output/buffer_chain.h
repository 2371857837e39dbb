// The chain of 32 KB output buffers and the chunk list that describes it.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/status.h"

namespace inkband {

// The node a unit of n bytes is written into: node itself, a new node, or
// null when memory ran out.
[[nodiscard]] BufferNode *EnsureRoom(BufferNode *node, int32_t n);
void ResetChain(OutputInstance *instance);
// Drops everything written after cursor in node, and the nodes after it.
void TruncateChain(BufferNode *node, uint8_t *cursor);
// Fills the header and entry array; NoMemory when the array could not grow.
[[nodiscard]] Status BuildChunkList(OutputInstance *instance, ChunkList *header);
void ReleaseOverflow(OutputInstance *instance);

} // namespace inkband
