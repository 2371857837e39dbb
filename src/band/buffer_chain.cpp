// The chain of 32 KB output buffers and the chunk list that describes it.
//
// chainHead lives in the instance and keeps its buffer for the whole job; an
// overflow node is appended whenever a unit would take a node past 32767
// bytes, and lives until the OutputComplete after its call. Nodes are linked
// twice: by handle (next), which survives until OutputComplete, and by locked
// address (nextNode), which is only used within one call.
#include "band/buffer_chain.h"

#include "interface/mem_handle.h"

namespace inkband {

namespace {

constexpr int32_t kEntryBytes = static_cast<int32_t>(sizeof(ChunkEntry));

// Releases every node after the given one, walking the handles.
void ReleaseNodesAfter(BufferNode &head) {
  MemHandle handle = head.next;
  while (handle != nullptr) {
    auto *node = LockAs<BufferNode>(handle);
    const MemHandle next = node->next;
    MemUnlock(node->buffer);
    MemFree(&node->buffer);
    node->start = nullptr;
    MemUnlock(handle);
    MemFree(&handle);
    handle = next;
  }
  head.next = nullptr;
  head.nextNode = nullptr;
}

// Makes the entry array hold at least needed entries; false when it cannot.
bool EnsureEntries(OutputInstance *instance, int32_t needed) {
  const int32_t capacity =
      instance->chunkCapacity > 0 ? instance->chunkCapacity : kInitialChunkEntries;
  if (needed <= capacity && instance->chunkArray != nullptr)
    return true;
  int32_t grown = capacity;
  while (grown < needed) {
    if (grown > INT32_MAX / (2 * kEntryBytes))
      return false;
    grown *= 2;
  }
  MemHandle array = MemAlloc(grown * kEntryBytes);
  if (array == nullptr)
    return false;
  MemFree(&instance->chunkArray);
  instance->chunkArray = array;
  instance->chunkCapacity = grown;
  return true;
}

} // namespace

BufferNode *EnsureRoom(BufferNode *node, int32_t n) {
  const int64_t used = node->cursor - node->start;
  if (used + n <= kNodeMaxUsed)
    return node;

  node->next = MemAlloc(static_cast<int32_t>(sizeof(BufferNode)));
  if (node->next == nullptr)
    return nullptr;
  auto *added = LockAs<BufferNode>(node->next);
  node->nextNode = added;
  // A node whose buffer could not be had stays linked, so that it is released.
  added->buffer = MemAlloc(kNodeBufferBytes);
  if (added->buffer == nullptr)
    return nullptr;
  added->start = LockAs<uint8_t>(added->buffer);
  added->cursor = added->start;
  added->nextNode = nullptr;
  return added;
}

void TruncateChain(BufferNode *node, uint8_t *cursor) {
  ReleaseNodesAfter(*node);
  node->cursor = cursor;
}

void ResetChain(OutputInstance *instance) {
  BufferNode &head = instance->chainHead;
  // Nodes of a call that failed for lack of memory had no OutputComplete.
  ReleaseNodesAfter(head);
  head.start = LockAs<uint8_t>(head.buffer);
  head.cursor = head.start;
}

Status BuildChunkList(OutputInstance *instance, ChunkList *header) {
  BufferNode &head = instance->chainHead;
  const auto headLength = static_cast<int16_t>(head.cursor - head.start);

  int32_t nodes = 0;
  if (headLength != 0) {
    nodes = 1;
    for (BufferNode *n = head.nextNode; n != nullptr; n = n->nextNode)
      ++nodes;
  }
  // One call's output may need more entries than the array has room for.
  if (!EnsureEntries(instance, nodes < 1 ? 1 : nodes))
    return Status::NoMemory;

  instance->chunkEntries = LockAs<ChunkEntry>(instance->chunkArray);
  ChunkEntry *entries = instance->chunkEntries;
  entries[0].data = head.buffer;
  entries[0].length = headLength;
  int32_t i = 1;
  if (headLength != 0) {
    for (BufferNode *n = head.nextNode; n != nullptr; n = n->nextNode, ++i) {
      entries[i].data = n->buffer;
      entries[i].length = static_cast<int16_t>(n->cursor - n->start);
    }
  }
  header->count = static_cast<int16_t>(headLength == 0 ? 0 : nodes);
  header->entries = instance->chunkArray;

  // Drop the locks; the handles stay for the host and for OutputComplete.
  MemUnlock(instance->chunkArray);
  MemUnlock(head.buffer);
  head.start = nullptr;
  BufferNode *n = head.nextNode;
  MemHandle handle = head.next;
  while (n != nullptr) {
    BufferNode *following = n->nextNode;
    const MemHandle followingHandle = n->next;
    MemUnlock(n->buffer);
    n->start = nullptr;
    n->nextNode = nullptr;
    MemUnlock(handle);
    n = following;
    handle = followingHandle;
  }
  return Status::Ok;
}

void ReleaseOverflow(OutputInstance *instance) {
  BufferNode &head = instance->chainHead;
  MemUnlock(head.buffer);
  head.start = nullptr;
  ReleaseNodesAfter(head);
}

} // namespace inkband
