// Placeholder until the output chain lands.
#include "band/buffer_chain.h"
namespace inkband {
BufferNode *EnsureRoom(BufferNode *, int32_t) { return nullptr; }
void ResetChain(OutputInstance *) {}
Status BuildChunkList(OutputInstance *, ChunkList *) { return Status::Failed; }
void ReleaseOverflow(OutputInstance *) {}
} // namespace inkband
