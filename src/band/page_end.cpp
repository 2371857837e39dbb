// The page end (OutputFlush, OutputFormFeed) and OutputComplete.
//
// The page end bridges the blank lines after the page's last inked line, as
// line production bridges a gap, and emits the partial band if it holds ink.
// Blank bands after the last band with ink are counted and never written;
// nothing marks the end of a page.
#include "band/page_end.h"

#include "band/band_emission.h"
#include "band/buffer_chain.h"
#include "interface/call_order.h"
#include "interface/mem_handle.h"
#include "interface/operations.h"

namespace inkband {

namespace {

Status EmitRestOfPage(OutputInstance *instance) {
  const int64_t gap = int64_t{instance->currentLine} - instance->lastInkLine;

  ResetChain(instance);
  BufferNode *node = &instance->chainHead;
  instance->lockedResult->list->count = 0;
  instance->stagingCursor = instance->stagingStart;

  // A band left full by a call that ran out of memory goes out first.
  if (instance->bandRow >= instance->bandHeight) {
    node = EmitBand(instance, node);
    if (node == nullptr)
      return Status::NoMemory;
  }
  if (gap >= 2) {
    node = PassBlankLines(instance, node, gap - 1);
    if (node == nullptr)
      return Status::NoMemory;
  }
  if (instance->bandRow != 0) {
    node = EmitBand(instance, node);
    if (node == nullptr)
      return Status::NoMemory;
  }
  return BuildChunkList(instance, instance->lockedResult->list);
}

Status EndPageLocked(OutputInstance *instance, MemHandle *result, bool formFeed) {
  const Operation op = formFeed ? Operation::FormFeed : Operation::Flush;
  if (StateCheck(&instance->stateRecord, op) != Status::Ok)
    return Status::Failed;
  if (result == nullptr)
    return Status::Failed;

  instance->stagingStart = LockAs<uint8_t>(instance->stagingBuffer);
  ResultBlock *rb = LockAs<ResultBlock>(instance->resultBlock);
  instance->lockedResult = rb;
  rb->list = LockAs<ChunkList>(rb->listHandle);
  rb->singleEntry = MemLock(rb->singleEntryHandle);

  Status status = FinishPage(instance);

  // The host gets its handle and the call order moves on, also after a
  // failed page end: OutputComplete then releases what the call appended.
  *result = formFeed ? instance->resultBlock : rb->listHandle;
  if (IsFailure(StateAdvance(&instance->stateRecord, op)))
    status = Status::Failed;

  MemUnlock(rb->singleEntryHandle);
  MemUnlock(rb->listHandle);
  MemUnlock(instance->stagingBuffer);
  MemUnlock(instance->resultBlock);
  return status;
}

Status CompleteLocked(OutputInstance *instance) {
  if (StateCheck(&instance->stateRecord, Operation::Complete) != Status::Ok)
    return Status::Failed;
  ReleaseOverflow(instance);
  if (IsFailure(StateAdvance(&instance->stateRecord, Operation::Complete)))
    return Status::Failed;
  return Status::Ok;
}

} // namespace

Status FinishPage(OutputInstance *instance) {
  LockBandRows(instance);
  const Status status = EmitRestOfPage(instance);
  // The page is over even when its end failed: its band must not reappear
  // in the next page or at the job end.
  if (IsFailure(status))
    ClearBand(instance);
  UnlockBandRows(instance);
  return status;
}

Status EndPage(MemHandle *instanceSlot, MemHandle *result, bool formFeed) {
  if (instanceSlot == nullptr)
    return Status::Failed;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return Status::Failed;
  const Status status = EndPageLocked(instance, result, formFeed);
  MemUnlock(*instanceSlot);
  return status;
}

Status CompleteCall(MemHandle *instanceSlot) {
  if (instanceSlot == nullptr)
    return Status::Failed;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return Status::Failed;
  const Status status = CompleteLocked(instance);
  MemUnlock(*instanceSlot);
  return status;
}

} // namespace inkband
