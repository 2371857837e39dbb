// Job setup (the work of OutputInitTwo): the mode, the parameter copy, the
// band height, the plane configuration and the job's buffers. A failed setup
// undoes nothing; OutputClose releases whatever it allocated.
#include "job/job_setup.h"

#include <cstring>

#include "core/mem_handle.h"

namespace inkband {
namespace {

inline constexpr uint16_t kFirstMode = INKBAND_MODE_FIRST;
inline constexpr uint16_t kSecondMode = INKBAND_MODE_SECOND;
inline constexpr uint16_t kSecondProtocol = INKBAND_PROTOCOL_SECOND;
inline constexpr uint16_t kEightRowBandCode = INKBAND_BAND_CODE_EIGHT_ROWS;
inline constexpr int16_t kShortBandHeight = 8;

constexpr int16_t kBadDescriptor = ToCode(Status::BadDescriptor);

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
  if (mode != kFirstMode && mode != kSecondMode)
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

  const int modeIndex = mode == kFirstMode ? 0 : 1;
  const int mediaClass = MediaClassOf(job.mediaCode);
  const int planeSet = job.altPlaneSet == 1 ? 1 : 0;
  const int qualityClass = QualityClassOf(job.qualityCode);

  // The configuration: plane count, bit depth of plane 0, coding of all nine.
  const int16_t count = CountPlanes(modeIndex, mediaClass, planeSet, qualityClass, table);
  if (count < 0 || count > kMaxPlanes)
    return Status::Failed;
  instance->planeCount = count;
  if (count == 0)
    return Status::Failed;
  const int configuration = ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass);
  const uint32_t first = table[configuration];
  if (!IsValidDescriptor(first))
    return Status::Failed;
  instance->bitsPerPixel = static_cast<uint16_t>(BitsPerPixelOf(first));
  if (instance->bitsPerPixel != 1 && instance->bitsPerPixel != 2 && instance->bitsPerPixel != 4)
    return Status::Failed;
  for (int p = 0; p < kDescriptorsPerConfig; ++p)
    if (IsFailure(PlaneCodingOf(table[configuration + p], &instance->planeType[p])))
      return Status::Failed;
  if (OverrideApplies(mediaClass, qualityClass, job.fourPlaneOverride != 0)) {
    instance->planeCount = kOverridePlaneCount;
    for (PlaneCoding &coding : instance->planeType)
      coding = kOverrideCoding;
  }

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

int16_t CountPlanes(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                    const PlaneTableData &table) {
  const int first = ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass);
  int16_t count = 0;
  for (int p = 0; p < kPlanesPerConfiguration; ++p) {
    const uint32_t descriptor = table[first + p];
    if (!IsValidDescriptor(descriptor))
      return kBadDescriptor;
    if (descriptor != kAbsentPlane)
      ++count;
  }
  return count;
}

Status PlaneCodingOf(uint32_t descriptor, PlaneCoding *coding) {
  if (!IsValidDescriptor(descriptor))
    return Status::BadDescriptor;
  *coding = CodingOf(descriptor);
  return Status::Ok;
}

} // namespace inkband
