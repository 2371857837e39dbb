// Creating and destroying an instance (OutputOpen, OutputClose).
#include "job/instance_lifecycle.h"

#include "core/instance.h"
#include "core/mem_handle.h"
#include "job/call_order.h"
#include "output/buffer_chain.h"

namespace inkband {
namespace {

inline constexpr int32_t kChunkArrayBytes = kInitialChunkEntries * sizeof(ChunkEntry);

// Everything OutputOpen hangs from the instance, after the instance itself.
// A step that fails leaves the blocks of the earlier steps to the caller.
bool AllocateInstanceBlocks(OutputInstance *instance) {
  instance->stagingBuffer = MemAlloc(kStagingBytes);
  if (instance->stagingBuffer == nullptr)
    return false;

  instance->resultBlock = MemAlloc(sizeof(ResultBlock));
  instance->lockedResult = LockAs<ResultBlock>(instance->resultBlock);
  if (instance->lockedResult == nullptr)
    return false;
  ResultBlock *result = instance->lockedResult;
  result->listHandle = MemAlloc(sizeof(ChunkList));
  if (result->listHandle != nullptr)
    result->singleEntryHandle = MemAlloc(sizeof(ChunkEntry));
  MemUnlock(instance->resultBlock);
  if (result->singleEntryHandle == nullptr)
    return false;

  instance->chunkArray = MemAlloc(kChunkArrayBytes);
  if (instance->chunkArray == nullptr)
    return false;
  instance->chunkCapacity = kInitialChunkEntries;

  return !IsFailure(StateCreate(&instance->stateRecord));
}

// Undoes a failed AllocateInstanceBlocks, latest block first.
void ReleaseInstanceBlocks(OutputInstance *instance) {
  MemFree(&instance->chunkArray);
  if (ResultBlock *result = LockAs<ResultBlock>(instance->resultBlock)) {
    MemFree(&result->singleEntryHandle);
    MemFree(&result->listHandle);
    MemUnlock(instance->resultBlock);
  }
  MemFree(&instance->resultBlock);
  instance->lockedResult = nullptr;
  MemFree(&instance->stagingBuffer);
}

} // namespace

Status OpenInstance(MemHandle *instanceSlot) {
  if (instanceSlot == nullptr)
    return Status::OpenFailed;
  *instanceSlot = nullptr;

  MemHandle handle = MemAlloc(sizeof(OutputInstance));
  auto *instance = LockAs<OutputInstance>(handle);
  if (instance == nullptr) {
    MemFree(&handle);
    return Status::OpenFailed;
  }
  if (!AllocateInstanceBlocks(instance)) {
    ReleaseInstanceBlocks(instance);
    MemUnlock(handle);
    MemFree(&handle);
    return Status::OpenFailed;
  }
  *instanceSlot = handle;
  MemUnlock(handle);
  return Status::OpenOk;
}

void CloseInstance(MemHandle *instanceSlot) {
  if (instanceSlot == nullptr)
    return;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return;

  // A host may close between a producing call and its OutputComplete: the
  // overflow nodes of that call go first, while the chain is still whole.
  if (instance->bandHeight != 0)
    ReleaseOverflow(instance);

  MemFree(&instance->stateRecord);
  MemFree(&instance->packScratch);
  MemFree(&instance->chunkArray);

  instance->lockedResult = LockAs<ResultBlock>(instance->resultBlock);
  if (ResultBlock *result = instance->lockedResult) {
    MemFree(&result->listHandle);
    MemFree(&result->singleEntryHandle);
    MemUnlock(instance->resultBlock);
  }
  MemFree(&instance->resultBlock);
  instance->lockedResult = nullptr;

  MemFree(&instance->stagingBuffer);

  if (instance->bandHeight != 0) {
    MemFree(&instance->chainHead.buffer);
    instance->chainHead.start = nullptr;
  }
  // Every slot, not only the first planeCount: freeing an empty one is a no-op.
  for (PlaneBand &band : instance->planeBand) {
    MemFree(&band.bandBuffer);
    band.bandBase = nullptr;
  }

  MemUnlock(*instanceSlot);
  MemFree(instanceSlot);
}

} // namespace inkband
