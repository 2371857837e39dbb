// The chain of 32 KB output buffers and the chunk list that describes it.
//
// chainHead lives in the instance and keeps its buffer for the whole job; an
// overflow node is appended whenever a unit would take a node past 32767
// bytes, and lives until the OutputComplete after its call. Nodes are linked
// by handle (next); every walk locks the handles it follows.
#include "output/buffer_chain.h"

#include "core/internal_assert.h"
#include "core/mem_handle.h"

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
}

// Calls visit(node) for every overflow node in chain order.
template <typename Visit> void ForEachOverflowNode(const BufferNode &head, Visit visit) {
  MemHandle handle = head.next;
  while (handle != nullptr) {
    auto *node = LockAs<BufferNode>(handle);
    const MemHandle next = node->next;
    visit(*node);
    MemUnlock(handle);
    handle = next;
  }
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
  INKBAND_ASSERT(n >= 0 && n <= kNodeMaxUsed);
  const int64_t used = node->cursor - node->start;
  if (used + n <= kNodeMaxUsed)
    return node;

  node->next = MemAlloc(static_cast<int32_t>(sizeof(BufferNode)));
  if (node->next == nullptr)
    return nullptr;
  auto *added = LockAs<BufferNode>(node->next);
  // A node whose buffer could not be had stays linked, so that it is released.
  added->buffer = MemAlloc(kNodeBufferBytes);
  if (added->buffer == nullptr)
    return nullptr;
  added->start = LockAs<uint8_t>(added->buffer);
  added->cursor = added->start;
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
    ForEachOverflowNode(head, [&](const BufferNode &) { ++nodes; });
  }
  // One call's output may need more entries than the array has room for.
  if (!EnsureEntries(instance, nodes < 1 ? 1 : nodes))
    return Status::NoMemory;

  ChunkEntry *entries = LockAs<ChunkEntry>(instance->chunkArray);
  entries[0].data = head.buffer;
  entries[0].length = headLength;
  int32_t i = 1;
  if (headLength != 0) {
    ForEachOverflowNode(head, [&](const BufferNode &n) {
      entries[i].data = n.buffer;
      entries[i].length = static_cast<int16_t>(n.cursor - n.start);
      ++i;
    });
  }
  header->count = static_cast<int16_t>(headLength == 0 ? 0 : nodes);
  header->entries = instance->chunkArray;

  // Drop the locks; the handles stay for the host and for OutputComplete.
  MemUnlock(instance->chunkArray);
  MemUnlock(head.buffer);
  head.start = nullptr;
  ForEachOverflowNode(head, [](BufferNode &n) {
    MemUnlock(n.buffer);
    n.start = nullptr;
  });
  return Status::Ok;
}

void ReleaseOverflow(OutputInstance *instance) {
  BufferNode &head = instance->chainHead;
  MemUnlock(head.buffer);
  head.start = nullptr;
  ReleaseNodesAfter(head);
}

} // namespace inkband
