// The page end (the work of OutputFlush and OutputFormFeed).
//
// The page end bridges the blank lines after the page's last inked line, as
// line production bridges a gap, and emits the partial band if it holds ink.
// Blank bands after the last band with ink are counted and never written;
// nothing marks the end of a page.
#include "job/page_end.h"

#include "job/band_emission.h"
#include "job/call_locks.h"
#include "output/buffer_chain.h"

namespace inkband {

namespace {

Status EmitRestOfPage(OutputInstance *instance) {
  const int64_t gap = int64_t{instance->currentLine} - instance->lastInkLine;

  ResetChain(instance);
  BufferNode *node = &instance->chainHead;
  instance->lockedResult->list->count = 0;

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

} // namespace

Status FinishPage(OutputInstance *instance) {
  LockCallBlocks(instance);

  const Status status = EmitRestOfPage(instance);
  // The page is over even when its end failed: its band must not reappear
  // in the next page or at the job end.
  if (IsFailure(status))
    ClearBand(instance);

  UnlockCallBlocks(instance);
  return status;
}

} // namespace inkband
