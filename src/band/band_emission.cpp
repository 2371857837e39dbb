// Turning a finished band into printer commands.
//
// A band with data becomes, in this order: the skip for the blank bands
// before it (if any), the colour set (before the page's first band with data
// only) and one band block per active plane. A band without data writes
// nothing and is only counted in pendingSkip. Every writer asks EnsureRoom
// for a fixed reserve before each unit; the reserves decide where the output
// splits into chunks, so they are part of what the host sees:
//
//   skip piece of 0x7FFF while more follow  14   (the piece and the next one)
//   lone or last skip piece                  7
//   colour set                              11, 12 (7 planes), 13 (8 planes)
//   band block head                          5
//   each row                                 rowLen + 1 (its 0x80 included)
#include "band/band_emission.h"

#include <cstring>

#include "band/buffer_chain.h"
#include "common/byte_order.h"
#include "common/copy_bytes.h"
#include "interface/mem_handle.h"
#include "tables/command_strings.h"

namespace inkband {

namespace {

bool BandHasData(const OutputInstance *instance) {
  for (uint8_t flag : instance->planeHasData)
    if (flag != 0)
      return true;
  return false;
}

int32_t AddBands(int32_t pending, int64_t bands) {
  const int64_t sum = int64_t{pending} + bands;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

} // namespace

void ClearBand(OutputInstance *instance) {
  for (uint8_t &flag : instance->planeHasData)
    flag = 0;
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

uint16_t EmitSkipCommand(int16_t count, uint8_t *at) {
  if (count <= 0)
    return 0;
  std::memcpy(at, kSkipHead.data(), kSkipHead.size());
  WriteBe16(at + kSkipHead.size(), static_cast<uint16_t>(count));
  return kSkipBytes;
}

BufferNode *EmitLineSkip(int32_t count, BufferNode *node) {
  const bool several = count > kMaxSkipCount;
  while (count > kMaxSkipCount) {
    node = EnsureRoom(node, kSkipPairReserve);
    if (node == nullptr)
      return nullptr;
    node->cursor += EmitSkipCommand(kMaxSkipCount, node->cursor);
    count -= kMaxSkipCount;
  }
  if (!several) {
    node = EnsureRoom(node, kSkipBytes);
    if (node == nullptr)
      return nullptr;
  }
  node->cursor += EmitSkipCommand(static_cast<int16_t>(count), node->cursor);
  return node;
}

BufferNode *EmitColorSet(int16_t planeCount, BufferNode *node) {
  const ColorSetCommand &set = ColorSetFor(planeCount);
  node = EnsureRoom(node, set.reserve);
  if (node == nullptr)
    return nullptr;
  std::memcpy(node->cursor, set.bytes.data(), set.size);
  node->cursor += set.size;
  return node;
}

BufferNode *EmitPlaneBlock(int16_t bandHeight, PlaneBand *band, BufferNode *node) {
  node = EnsureRoom(node, kBandBlockHeadBytes);
  if (node == nullptr)
    return nullptr;
  std::memcpy(node->cursor, kBandBlockHead.data(), kBandBlockHead.size());
  uint8_t *length = node->cursor + kBandBlockHead.size();
  node->cursor += kBandBlockHeadBytes;

  bool empty = true;
  for (int k = 0; k < bandHeight; ++k)
    empty = empty && band->rowLen[k] == 0;
  if (empty) {
    WriteLe16(length, 0);
    return node;
  }

  // Each row with its terminator is one unit; the block may run on into
  // further nodes, its length staying in the node that holds its head.
  uint16_t total = 0;
  for (int k = 0; k < bandHeight; ++k) {
    const int32_t rowLen = band->rowLen[k];
    node = EnsureRoom(node, rowLen + 1);
    if (node == nullptr)
      return nullptr;
    if (rowLen > 0) // rows land at any offset: a copy whose speed does not depend on it
      CopyBytes(node->cursor, band->rowPtr[k], static_cast<size_t>(rowLen));
    node->cursor[rowLen] = kRowTerminator;
    node->cursor += rowLen + 1;
    total = static_cast<uint16_t>(total + rowLen + 1);
  }
  WriteLe16(length, total);
  return node;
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
  const int16_t colorSetPending = instance->colorSetPending;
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
  if (instance->colorSetPending != 0) {
    node = EmitColorSet(instance->planeCount, node);
    if (node == nullptr)
      return fail();
    instance->colorSetPending = 0;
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
