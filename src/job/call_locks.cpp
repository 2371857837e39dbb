// The locks of a producing call, taken and dropped in one place.
#include "job/call_locks.h"

#include "core/mem_handle.h"
#include "job/band_emission.h"

namespace inkband {

void LockCallBlocks(OutputInstance *instance) {
  instance->stagingStart = LockAs<uint8_t>(instance->stagingBuffer);
  ResultBlock *result = LockAs<ResultBlock>(instance->resultBlock);
  instance->lockedResult = result;
  result->list = LockAs<ChunkList>(result->listHandle);
  result->singleEntry = MemLock(result->singleEntryHandle);
  LockBandRows(instance);
}

void UnlockCallBlocks(OutputInstance *instance) {
  UnlockBandRows(instance);
  ResultBlock *result = instance->lockedResult;
  MemUnlock(result->singleEntryHandle);
  MemUnlock(result->listHandle);
  MemUnlock(instance->resultBlock);
  MemUnlock(instance->stagingBuffer);
}

} // namespace inkband
