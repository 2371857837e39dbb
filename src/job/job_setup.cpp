// Job setup (the work of OutputInitTwo): the mode, the parameter copy, the
// band height, the plane configuration and the job's buffers. A failed setup
// undoes nothing; OutputClose releases whatever it allocated.
#include "job/job_setup.h"

#include <cstring>

#include "core/mem_handle.h"

namespace inkband {
namespace {

inline constexpr uint16_t kSecondProtocol = INKBAND_PROTOCOL_SECOND;
inline constexpr uint16_t kEightRowBandCode = INKBAND_BAND_CODE_EIGHT_ROWS;
inline constexpr int16_t kShortBandHeight = 8;

// The blocks of an earlier attempt that failed part-way: a retry allocates
// them afresh into the same fields, so they are released first.
void ReleaseJobBuffers(OutputInstance *instance) {
  MemFree(&instance->packScratch);
  for (PlaneBand &band : instance->planeBand) {
    MemFree(&band.bandBuffer);
    band.bandBase = nullptr;
  }
  MemFree(&instance->chainHead.buffer);
  instance->chainHead.start = nullptr;
}

// Until the first list is built the header names the one-entry block.
void PrepareResultBlock(OutputInstance *instance) {
  auto *result = LockAs<ResultBlock>(instance->resultBlock);
  if (result == nullptr)
    return;
  auto *header = LockAs<ChunkList>(result->listHandle);
  result->list = header;
  if (header != nullptr) {
    header->count = 1;
    header->entries = result->singleEntryHandle;
  }
  MemUnlock(result->listHandle);
  MemUnlock(instance->resultBlock);
}

} // namespace

Status ConfigureJob(OutputInstance *instance, const JobParams *params, uint16_t mode,
                    const PlaneTableData &table) {
  if (ModeIndexOf(mode) < 0)
    return Status::Failed;

  std::memcpy(&instance->jobParams, params, sizeof(JobParams));
  instance->jobParams.mode = mode;
  const JobParams &job = instance->jobParams;

  ReleaseJobBuffers(instance);
  instance->packScratch = MemAlloc(kPackScratchBytes);
  if (instance->packScratch == nullptr)
    return Status::Failed;
  PrepareResultBlock(instance);

  instance->bandHeight = kMaxBandHeight;
  if (job.protocol == kSecondProtocol || job.bandCode == kEightRowBandCode)
    instance->bandHeight = kShortBandHeight;

  JobConfiguration config;
  const JobChoice choice{mode, job.mediaCode, job.altPlaneSet, job.qualityCode,
                         job.fourPlaneOverride != 0};
  if (IsFailure(JobConfigurationOf(choice, table, &config)))
    return Status::Failed;
  instance->planeCount = config.planeCount;
  instance->bitsPerPixel = config.bitsPerPixel;
  for (int p = 0; p < kDescriptorsPerConfig; ++p)
    instance->planeType[p] = config.coding[static_cast<size_t>(p)];

  // The job's buffers: one band per plane and the chain's first buffer.
  for (int p = 0; p < instance->planeCount; ++p) {
    PlaneBand &band = instance->planeBand[p];
    band.bandBuffer = MemAlloc(kBandBufferBytes);
    if (band.bandBuffer == nullptr)
      return Status::Failed;
    for (int16_t &len : band.rowLen)
      len = 0;
  }
  instance->chainHead.buffer = MemAlloc(kNodeBufferBytes);
  if (instance->chainHead.buffer == nullptr)
    return Status::Failed;
  return Status::Ok;
}

} // namespace inkband
