// Producing one raster line (the work of OutputProduceTwo).
//
// Each plane's examined range is searched for its inked span, the span is
// coded (after five- or six-level packing for packed planes) and the row is
// stored in the plane's slot bandRow of the current band. Rows are indexed by
// line: the blank lines between the last inked line and this one move the
// band position on first (the gap step), and every band boundary passed
// finishes a band. For inked lines 0, 1, 5 and 40 with 16-row bands:
//
//   line  gap  action                                          bandRow after
//   0     1    row 0 (the line before line 0 counts as inked)   1
//   1     1    row 1                                            2
//   5     4    rows = 2 + 3 = 5, row 5                          6
//   40    35   rows = 6 + 34 = 40: band 0 emitted, band 1       9
//              counted blank, rows 8; row 8 of band 2
//
// A line is checked whole before anything changes: when a plane's coded row
// would pass kMaxCodedRow the line is refused and the page is left as it was.
#include "job/line_production.h"

#include <cstring>

#include "commands/page_header.h"
#include "core/internal_assert.h"
#include "core/mem_handle.h"
#include "job/band_emission.h"
#include "job/call_locks.h"
#include "kernels/ink_span.h"
#include "kernels/level_pack.h"
#include "kernels/packbits.h"
#include "output/buffer_chain.h"
#include "tables/command_strings.h"

namespace inkband {

namespace {

// The longest plane line the records can describe: 32767 pixels of 4 bits.
constexpr size_t kMaxLineBytes = (0x7FFF * 4 + 7) / 8;
// The exact coding of any line fits the staging buffer and the pack scratch,
// so a row can be measured before it is refused.
static_assert(ZeroRunBound(kMaxLineBytes) + PackBitsBound(kMaxLineBytes) + 2 * PackBitsBound(1) <=
              kStagingBytes);
static_assert(2 * (kMaxLineBytes / 3) + LevelPackBound(kMaxLineBytes) <= kPackScratchBytes);
static_assert(ZeroRunBound(kMaxLineBytes) + PackBitsBound(LevelPackBound(kMaxLineBytes)) <=
              kStagingBytes);
// Sixteen rows of the longest accepted length and their terminators fit the
// 16-bit length of a band block, and each row fits its slot.
static_assert(kMaxBandHeight * (kMaxCodedRow + 1) <= 0xFFFF);
static_assert(kMaxCodedRow <= kRowSlotBytes);

// The inked span of one plane line, as ByteSpanOf gives it.
struct PlaneSpan {
  bool inked = false;
  int16_t firstByte = 0; // index of the span's first byte
  int16_t middle = 0;    // whole bytes copied unchanged after it
  EdgeBytes edges{};
};

// The examined pixels run from pixelStart to pixelEnd - rightTrim, computed
// wide: a negative trim counts as 0, so nothing past pixelEnd is read, and an
// empty or inverted range is blank.
PlaneSpan SpanOf(const PlaneLine &plane, uint16_t bitsPerPixel) {
  PlaneSpan span;
  if (plane.pixelData == nullptr || plane.pixelStart == plane.pixelEnd)
    return span;
  const int32_t trim = plane.rightTrim > 0 ? plane.rightTrim : 0;
  const int32_t count = int32_t{plane.pixelEnd} - trim - plane.pixelStart;
  if (plane.pixelStart < 0 || count <= 0)
    return span;
  int16_t start = plane.pixelStart;
  auto n = static_cast<int16_t>(count);
  EdgeBytes edges{};
  if (IsFailure(
          ByteSpanOf(plane.pixelData, static_cast<int16_t>(bitsPerPixel), &start, &n, &edges)) ||
      edges.first == 0)
    return span;
  span.inked = true;
  span.firstByte = start;
  span.middle = n;
  span.edges = edges;
  return span;
}

int16_t SpanBytes(const PlaneSpan &span) {
  return static_cast<int16_t>(1 + span.middle + (span.edges.last != 0 ? 1 : 0));
}

// At least as many bytes as CodeRow writes for the span.
size_t CodedBound(LevelPacker packer, const PlaneSpan &span) {
  if (packer == nullptr)
    return ZeroRunBound(static_cast<size_t>(span.firstByte)) + PackBitsBound(1) +
           PackBitsBound(static_cast<size_t>(span.middle)) +
           (span.edges.last != 0 ? PackBitsBound(1) : 0);
  const auto lead = static_cast<size_t>(span.firstByte / 3 * 2);
  return ZeroRunBound(lead) + PackBitsBound(LevelPackBound(static_cast<size_t>(SpanBytes(span))));
}

// Codes the row of one plane at out and returns its length: the zero stretch
// before the span, then the span, plain or packed three bytes into two.
int32_t CodeRow(const OutputInstance *instance, LevelPacker packer, const PlaneLine &plane,
                const PlaneSpan &span, uint8_t *out) {
  uint8_t *at = out;
  if (packer == nullptr) {
    if (span.firstByte > 0)
      at += EncodeZeroRun(at, span.firstByte);
    at += PackBitsEncode(at, &span.edges.first, 1);
    if (span.middle > 0)
      at += PackBitsEncode(at, plane.pixelData + span.firstByte + 1,
                           static_cast<uint16_t>(span.middle));
    if (span.edges.last != 0)
      at += PackBitsEncode(at, &span.edges.last, 1);
    return static_cast<int32_t>(at - out);
  }
  auto *scratch = LockAs<uint8_t>(instance->packScratch);
  const auto lead = static_cast<int16_t>(span.firstByte / 3 * 2);
  const uint16_t packed = packer(scratch + lead, plane.pixelData + span.firstByte, SpanBytes(span),
                                 &span.edges, span.firstByte);
  if (lead > 0)
    at += EncodeZeroRun(at, lead);
  at += PackBitsEncode(at, scratch + lead, packed);
  MemUnlock(instance->packScratch);
  return static_cast<int32_t>(at - out);
}

// First pass: every plane's span, and whether every coded row fits. Rows that
// may not fit by their bound are coded in the staging buffer to be sure.
bool MeasureLine(OutputInstance *instance, const RasterLine *line, PlaneSpan *spans) {
  for (int p = 0; p < instance->planeCount && p < kMaxPlanes; ++p) {
    spans[p] = SpanOf(line->planes[p], instance->bitsPerPixel);
    if (!spans[p].inked)
      continue;
    const LevelPacker packer = LevelPackerFor(instance->planeType[p]);
    if (CodedBound(packer, spans[p]) <= static_cast<size_t>(kMaxCodedRow))
      continue;
    if (CodeRow(instance, packer, line->planes[p], spans[p], instance->stagingStart) > kMaxCodedRow)
      return false;
  }
  return true;
}

// Second pass, after the header: the full band a failed call left, the gap
// step, the rows, and the band they fill. Ok or NoMemory.
Status WriteRows(OutputInstance *instance, const RasterLine *line, const PlaneSpan *spans,
                 BufferNode *node) {
  // Where the bands this call has emitted in full end. When the line's own
  // band then runs out of memory, those bands are handed over all the same
  // and the full band waits for the next call: failing the call would lose
  // them, as a failed call hands nothing over.
  BufferNode *keptNode = node;
  uint8_t *keptCursor = node->cursor;
  bool emittedBand = false;
  auto keep = [&]() {
    emittedBand = emittedBand || node != keptNode || node->cursor != keptCursor;
    keptNode = node;
    keptCursor = node->cursor;
  };

  // A band left full by a call that ran out of memory goes out first.
  if (instance->bandRow >= instance->bandHeight) {
    node = EmitBand(instance, node);
    if (node == nullptr)
      return Status::NoMemory;
    keep();
  }

  instance->currentLine = line->lineNumber;
  const int planes = instance->planeCount < kMaxPlanes ? instance->planeCount : kMaxPlanes;
  bool inked = false;
  for (int p = 0; p < planes; ++p)
    inked = inked || spans[p].inked;

  if (inked) {
    int64_t gap = int64_t{instance->currentLine} - instance->lastInkLine;
    if (instance->firstLine) {
      gap += 1;
      instance->firstLine = false;
    }
    if (gap >= 2) {
      node = PassBlankLines(instance, node, gap - 1);
      if (node == nullptr)
        return Status::NoMemory;
      keep();
    }
    instance->lastInkLine = line->lineNumber;

    for (int p = 0; p < planes; ++p) {
      if (!spans[p].inked)
        continue;
      const LevelPacker packer = LevelPackerFor(instance->planeType[p]);
      const int32_t len =
          CodeRow(instance, packer, line->planes[p], spans[p], instance->stagingStart);
      INKBAND_ASSERT(len <= kMaxCodedRow && instance->bandRow < instance->bandHeight);
      PlaneBand &band = instance->planeBand[p];
      std::memcpy(band.rowPtr[instance->bandRow], instance->stagingStart, static_cast<size_t>(len));
      band.rowLen[instance->bandRow] = static_cast<int16_t>(len);
      instance->planeHasData[p] = true;
    }
    ++instance->bandRow;
    if (instance->bandRow == instance->bandHeight) {
      BufferNode *next = EmitBand(instance, node);
      if (next == nullptr && !emittedBand)
        return Status::NoMemory;
      if (next == nullptr)
        TruncateChain(keptNode, keptCursor);
    }
  }
  return BuildChunkList(instance, instance->lockedResult->list);
}

Status WriteLine(OutputInstance *instance, const RasterLine *line, const PlaneSpan *spans) {
  ResetChain(instance);
  BufferNode *node = &instance->chainHead;

  // The page header goes into the empty head node without a room check.
  const bool writesHeader = instance->headerPending;
  if (writesHeader) {
    node->cursor += EmitJobHeader(instance->bandHeight, node->cursor);
    instance->headerPending = false;
    if (instance->feedModeCode != kNoFeedModeCode)
      node->cursor += EmitFeedMode(instance->feedModeCode, node->cursor);
  }
  const Status status = WriteRows(instance, line, spans, node);
  // A failed call hands nothing over: its header goes out with the next call.
  if (writesHeader && status == Status::NoMemory)
    instance->headerPending = true;
  return status;
}

} // namespace

Status ProduceRasterLine(OutputInstance *instance, const RasterLine *line) {
  LockCallBlocks(instance);
  PlaneSpan spans[kMaxPlanes];
  const Status status =
      MeasureLine(instance, line, spans) ? WriteLine(instance, line, spans) : Status::Failed;
  UnlockCallBlocks(instance);
  return status;
}

} // namespace inkband
