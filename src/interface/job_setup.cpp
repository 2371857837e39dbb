// Job setup (OutputInitTwo): the mode, the parameter copy, the band height,
// the plane configuration and the job's buffers. A failed setup undoes
// nothing; OutputClose releases whatever it allocated.
#include "interface/job_setup.h"

#include <cstring>

#include "interface/call_order.h"
#include "interface/instance.h"
#include "interface/mem_handle.h"
#include "interface/operations.h"

namespace inkband {
namespace {

// Turns the caller's parameters into a configured instance. SetUpJob passes the built-in table to
// SetUpJobFromTable, which holds the instance locked around ConfigureJob. That picks one table
// configuration from mode, media, plane set and quality, reads it through CountPlanes and
// PlaneTypeOf, then allocates the buffers for the resulting planes. The call-order record brackets
// the work: protocol choice and check come first, the advance only after the last allocation has
// succeeded.
inline constexpr uint16_t kFirstMode = 239;
inline constexpr uint16_t kSecondMode = 240;
inline constexpr uint16_t kSecondProtocol = 1;
inline constexpr uint16_t kEightRowBandCode = 300;
inline constexpr int16_t kShortBandHeight = 8;
inline constexpr int16_t kOverridePlaneCount = 4;

inline constexpr int16_t kPlainCoding = 0;
inline constexpr int16_t kFiveLevelCoding = 1;
inline constexpr int16_t kSixLevelCoding = 2;

// Negative, so it can share an int16_t return with plane counts and coding numbers, which are 0 or
// more.
constexpr int16_t kBadDescriptor = ToCode(Status::BadDescriptor);

// The blocks of an earlier attempt that failed part-way: a retry allocates
// them afresh into the same fields, so they are released first.
void ReleaseJobBuffers(OutputInstance *instance) {
  MemFree(&instance->packScratch);
  // Walks every slot, not just planeCount of them, because the earlier attempt may have used a
  // different number of planes.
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

Status ConfigureJob(OutputInstance *instance, const JobParams *params, uint16_t mode,
                    const PlaneTableData &table) {
  // The protocol switch comes first and stays even if the setup fails.
  if (IsFailure(StateSelectProtocol(&instance->stateRecord, params)))
    return Status::Failed;
  // Anything but Ok stops here, Refused included, before the parameter copy or any buffer is
  // touched.
  if (StateCheck(&instance->stateRecord, Operation::InitJob) != Status::Ok)
    return Status::Failed;
  if (mode != kFirstMode && mode != kSecondMode)
    return Status::Failed;

  std::memcpy(&instance->jobParams, params, sizeof(JobParams));
  // The mode argument wins over whatever the caller's structure holds in that field, so it is
  // written after the copy.
  instance->jobParams.mode = mode;
  instance->paramsVersion = kParamsVersionSet;
  const JobParams &job = instance->jobParams;

  ReleaseJobBuffers(instance);
  instance->packScratch = MemAlloc(kPackScratchBytes);
  if (instance->packScratch == nullptr)
    return Status::Failed;
  PrepareResultBlock(instance);

  // Protocol 1 or band code 300 gives 8 rows; either one is enough. All other jobs keep the
  // maximum.
  instance->bandHeight = kMaxBandHeight;
  if (job.protocol == kSecondProtocol || job.bandCode == kEightRowBandCode)
    instance->bandHeight = kShortBandHeight;

  const int modeIndex = mode == kFirstMode ? 0 : 1;
  const int mediaClass = MediaClassOf(job.mediaCode);
  const int planeSet = job.altPlaneSet == 1 ? 1 : 0;
  const int qualityClass = QualityClassOf(job.qualityCode);

  // The configuration: plane count, bit depth of plane 0, coding of all nine.
  const int16_t count = CountPlanes(modeIndex, mediaClass, planeSet, qualityClass, table);
  // Also catches an invalid descriptor, which CountPlanes reports as -148.
  if (count < 0 || count > kMaxPlanes)
    return Status::Failed;
  instance->planeCount = count;
  if (count == 0)
    return Status::Failed;
  const uint32_t first = table[ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass)];
  if (!IsValidDescriptor(first))
    return Status::Failed;
  instance->bitsPerPixel = static_cast<uint16_t>(BitsPerPixelOf(first));
  // Only plane 0 decides the job's depth; the other planes' depths are not compared with it.
  if (instance->bitsPerPixel != 1 && instance->bitsPerPixel != 2 && instance->bitsPerPixel != 4)
    return Status::Failed;
  // Covers all nine descriptors, not just the planes counted, so an invalid one anywhere in the
  // configuration fails the setup.
  for (int p = 0; p < kDescriptorsPerConfig; ++p) {
    const int16_t type = PlaneTypeOf(modeIndex, mediaClass, planeSet, qualityClass, p, table);
    if (type == kBadDescriptor)
      return Status::Failed;
    instance->planeType[p] = type;
  }
  // Applies only when both classes are 0. It replaces the table's count and codings but keeps
  // bitsPerPixel from plane 0. It must precede the allocations, whose loop runs to planeCount: a
  // configuration of 6 planes would then get 4 band buffers.
  if (mediaClass == 0 && qualityClass == 0 && job.fourPlaneOverride != 0) {
    instance->planeCount = kOverridePlaneCount;
    for (int16_t &type : instance->planeType)
      type = kSixLevelCoding;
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

  // Last on purpose: a failure above leaves the record in the state from which InitJob was
  // allowed.
  if (IsFailure(StateAdvance(&instance->stateRecord, Operation::InitJob)))
    return Status::Failed;
  return Status::Ok;
}

} // namespace

int16_t CountPlanes(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                    const PlaneTableData &table) {
  const int first = ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass);
  int16_t count = 0;
  for (int p = 0; p < kPlanesPerConfiguration; ++p) {
    // Validity is tested before absence, so one bad descriptor discards the count so far. With 4
    // present planes and 5 absent ones the result is 4.
    const uint32_t descriptor = table[first + p];
    if (!IsValidDescriptor(descriptor))
      return kBadDescriptor;
    if (descriptor != kAbsentPlane)
      ++count;
  }
  return count;
}

int16_t PlaneTypeOf(int modeIndex, int mediaClass, int planeSet, int qualityClass, int plane,
                    const PlaneTableData &table) {
  const uint32_t descriptor =
      table[ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass) + plane];
  if (!IsValidDescriptor(descriptor))
    return kBadDescriptor;
  // Level packing needs a packed plane of exactly 4 bits: with those, 5 levels give 1 and 6 levels
  // give 2. A packed 2-bit plane gives 0 whatever its level count, as does a 4-bit one with any
  // other number of levels.
  if (!IsPacked(descriptor) || BitsPerPixelOf(descriptor) != 4)
    return kPlainCoding;
  if (LevelCountOf(descriptor) == 5)
    return kFiveLevelCoding;
  if (LevelCountOf(descriptor) == 6)
    return kSixLevelCoding;
  return kPlainCoding;
}

Status SetUpJobFromTable(MemHandle *instanceSlot, const JobParams *params, uint16_t mode,
                         const PlaneTableData &table) {
  if (instanceSlot == nullptr || params == nullptr)
    return Status::Failed;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return Status::Failed;
  // ConfigureJob has many early returns; keeping it separate lets the single unlock below match
  // the lock on each of them.
  const Status status = ConfigureJob(instance, params, mode, table);
  MemUnlock(*instanceSlot);
  return status;
}

Status SetUpJob(MemHandle *instanceSlot, const JobParams *params, uint16_t mode) {
  return SetUpJobFromTable(instanceSlot, params, mode, PlaneTable);
}

} // namespace inkband
