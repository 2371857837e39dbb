// The instance record and the records hanging from it.
//
// All state of one job lives in one OutputInstance, allocated by OutputOpen
// and reached by the host only through its handle. Locked addresses kept here
// are taken afresh by every call that uses them.
#pragma once

#include <cstdint>

#include "core/plane_coding.h"
#include "inkband/inkband.h"

namespace inkband {

inline constexpr int kMaxPlanes = 8; // band slots of an instance
inline constexpr int kDescriptorsPerConfig = 9;
inline constexpr int kMaxBandHeight = 16;
inline constexpr int32_t kRowSlotBytes = 4096;
inline constexpr int32_t kBandBufferBytes = kMaxBandHeight * kRowSlotBytes;
inline constexpr int32_t kStagingBytes = 32768;
inline constexpr int32_t kPackScratchBytes = 32768;
inline constexpr int32_t kNodeBufferBytes = 32768;
inline constexpr int32_t kNodeMaxUsed = 32767; // a node never holds more
inline constexpr int32_t kInitialChunkEntries = 16;
// Longest coded row accepted: 16 rows with their terminators always fit the
// 16-bit length of a band block, and no row runs past its slot.
inline constexpr int32_t kMaxCodedRow = 4094;

// Band storage of one plane: up to 16 coded rows of at most 4096 bytes.
struct PlaneBand {
  MemHandle bandBuffer; // 64 KB
  uint8_t *bandBase;    // locked address of bandBuffer
  uint8_t *rowPtr[kMaxBandHeight];
  int16_t rowLen[kMaxBandHeight];
};

// One link of the output buffer chain, linked by handle: a fixed block's
// handle is its address, so a walk locks each next handle as it goes.
struct BufferNode {
  MemHandle buffer; // 32768-byte output buffer
  uint8_t *start;   // locked address of buffer, within one call
  uint8_t *cursor;  // next byte is written here
  MemHandle next;   // block holding the next node; null at the end
};

struct OutputInstance {
  MemHandle stagingBuffer; // 32 KB: each plane row is coded here first
  MemHandle resultBlock;   // the ResultBlock handed to the host
  uint8_t *stagingStart;   // locked address of stagingBuffer, within one call
  int32_t lastInkLine;
  int32_t currentLine;
  uint16_t bitsPerPixel; // 1, 2 or 4
  ResultBlock *lockedResult;
  PlaneCoding planeType[kDescriptorsPerConfig];
  PlaneBand planeBand[kMaxPlanes];
  int16_t bandRow;                          // next row of the current band
  bool headerPending;                       // until the page header has been written
  bool planeHasData[kDescriptorsPerConfig]; // a row stored in the current band
  int32_t pendingSkip;                      // blank bands not yet written as a skip
  int16_t planeCount;                       // 0 until job setup, then 1..8
  bool colorSetPending;                     // until the page's colour set has been written
  MemHandle chunkArray;                     // ChunkEntry array, kInitialChunkEntries or more
  BufferNode chainHead;                     // first node of the output chain
  JobParams jobParams;                      // copy of the host's block; word 0 holds the mode
  MemHandle packScratch;                    // 32 KB output of the level packers
  int16_t bandHeight;                       // 0 until job setup, then 16 or 8
  int16_t feedModeCode;                     // feedMode of the current page
  MemHandle stateRecord;                    // call-order record
  bool firstLine;                           // until the page's first inked line
  int32_t chunkCapacity;                    // entries chunkArray has room for
};

} // namespace inkband
