// Turning a finished band into printer commands.
//
// A band with data becomes, in this order: the skip for the blank bands
// before it (if any), the colour set (before the page's first band with data
// only) and one band block per active plane. A band without data writes
// nothing and is only counted in pendingSkip. Each command's writer
// (commands/) asks the chain for its own room before each unit.
#include "job/band_emission.h"

#include "commands/band_block.h"
#include "commands/color_set.h"
#include "commands/skip_command.h"
#include "core/mem_handle.h"

namespace inkband {

namespace {

bool BandHasData(const OutputInstance *instance) {
  for (bool hasData : instance->planeHasData)
    if (hasData)
      return true;
  return false;
}

int32_t AddBands(int32_t pending, int64_t bands) {
  const int64_t sum = int64_t{pending} + bands;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

} // namespace

void ClearBand(OutputInstance *instance) {
  for (bool &hasData : instance->planeHasData)
    hasData = false;
  for (int p = 0; p < instance->planeCount && p < kMaxPlanes; ++p)
    for (int k = 0; k < instance->bandHeight && k < kMaxBandHeight; ++k)
      instance->planeBand[p].rowLen[k] = 0;
  instance->bandRow = 0;
}

void LockBandRows(OutputInstance *instance) {
  for (int p = 0; p < instance->planeCount && p < kMaxPlanes; ++p) {
    PlaneBand &band = instance->planeBand[p];
    band.bandBase = LockAs<uint8_t>(band.bandBuffer);
    for (int k = 0; k < kMaxBandHeight; ++k)
      band.rowPtr[k] = band.bandBase == nullptr ? nullptr : band.bandBase + k * kRowSlotBytes;
  }
}

void UnlockBandRows(OutputInstance *instance) {
  for (int p = 0; p < instance->planeCount && p < kMaxPlanes; ++p) {
    PlaneBand &band = instance->planeBand[p];
    MemUnlock(band.bandBuffer);
    band.bandBase = nullptr;
    for (uint8_t *&row : band.rowPtr)
      row = nullptr;
  }
}

BufferNode *EmitBand(OutputInstance *instance, BufferNode *node) {
  if (!BandHasData(instance)) {
    instance->pendingSkip = AddBands(instance->pendingSkip, 1);
    ClearBand(instance);
    return node;
  }
  // A call that runs out of memory hands none of its bytes over, so a failed
  // band keeps its skip and colour set pending for when it is emitted again.
  const int32_t pendingSkip = instance->pendingSkip;
  const bool colorSetPending = instance->colorSetPending;
  auto fail = [&]() -> BufferNode * {
    instance->pendingSkip = pendingSkip;
    instance->colorSetPending = colorSetPending;
    return nullptr;
  };
  if (instance->pendingSkip != 0) {
    node = EmitLineSkip(instance->pendingSkip, node);
    if (node == nullptr)
      return fail();
    instance->pendingSkip = 0;
  }
  if (instance->colorSetPending) {
    node = EmitColorSet(instance->planeCount, node);
    if (node == nullptr)
      return fail();
    instance->colorSetPending = false;
  }
  for (int p = 0; p < instance->planeCount && p < kMaxPlanes; ++p) {
    node = EmitPlaneBlock(instance->bandHeight, &instance->planeBand[p], node);
    if (node == nullptr)
      return fail();
  }
  ClearBand(instance);
  return node;
}

BufferNode *PassBlankLines(OutputInstance *instance, BufferNode *node, int64_t blankLines) {
  const int64_t height = instance->bandHeight;
  int64_t rows = instance->bandRow + blankLines;
  if (rows >= height) {
    // The current band is finished; every further band passed is blank.
    node = EmitBand(instance, node);
    if (node == nullptr)
      return nullptr;
    rows -= height;
    const int64_t blankBands = rows / height;
    instance->pendingSkip = AddBands(instance->pendingSkip, blankBands);
    rows -= blankBands * height;
  }
  instance->bandRow = static_cast<int16_t>(rows);
  return node;
}

} // namespace inkband
