// Raster diffusion: error diffusion of a plane in one raster scan down the
// whole page, pixel by pixel with raster_weights.h's rule, integers only.
//
// A pixel's error goes to the next two pixels of its row and to the next
// row, up to kRasterReachBehind pixels behind it. So a row's pixel x needs
// of the row above only the error that row passed down, and that is final
// once the row above has done pixel x + kRasterReachBehind: rows can run a
// few pixels behind each other, each on its own thread or vector lane, and
// give the bytes of one serial scan (a row wavefront, Metaxas 2003). The
// kernels here take a span of a row's pixels, or a span of steps of a group
// of rows in vector lanes, and carry their state from span to span, so that
// a caller can wait between spans for the row above.
//
// Paper white (coverage 0) takes level 0, drops the error carried into it
// and passes none on: runs of it cost a scan and a fill.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/raster_weights.h"
#include "engine/threshold_halftone.h"

namespace inkband::engine {

// A plane's rule for its level count and its place on the mask, by coverage.
struct RasterPlane {
  // rule: by fraction (RasterRule(), or one the weights' search tries).
  RasterPlane(int levelCount, const ThresholdMask &mask, int dx, int dy,
              const std::array<RasterStep, kRasterFractions> &rule = RasterRule());

  struct Pixel {
    int32_t asked; // coverage times the highest level
    int32_t ahead, twoAhead, threeBehind, twoBehind, behind, below, modulation;
  };
  int top; // the highest level
  const ThresholdMask *mask;
  int dx, dy; // pixel (x, y) meets the mask at (x + dx, y + dy)
  std::array<Pixel, 256> pixel{};
  // The vector path's form: the six shares in nibbles from the lowest, in
  // Pixel's order, the modulation in the top byte; 0 for paper white.
  std::array<uint32_t, 256> word{};
};

// What a row's scan carries from one span of its pixels to the next: the
// error on its way to the next and the second next pixel, and the next row's
// cells x - 2, x - 1 and x as far as pixels up to x have filled them.
struct RasterCarry {
  int32_t next = 0, afterNext = 0;
  int32_t cells[3] = {};
};

// Pixels [from, to) of page row y of width pixels. coverage and levels: the
// row's pixels; above: the error the row above passed down (cell x for pixel
// x); below: this row's for the next, written from cell from - 3 on (so it
// needs kRasterReachBehind cells before cell 0), up to cell to - 4, or to
// the last cell when the span ends the row. Each row starts on a fresh carry.
void DiffuseRasterSpan(const RasterPlane &plane, int y, int width, const uint8_t *coverage,
                       const int32_t *above, int32_t *below, uint8_t *levels, int from, int to,
                       RasterCarry &carry);

// The cells of below that are final once pixels [0, done) of its row are.
[[nodiscard]] constexpr int RasterCellsFinal(int done, int width) {
  return done >= width ? width : done - kRasterReachBehind;
}

// Rows in vector lanes (AVX2): kRasterLaneRows rows of a plane at once (two
// sets of eight lanes, whose chains from pixel to pixel wait on their own
// latency), or kRasterHalfLaneRows where 16 do not fit; row r kRasterSkew
// pixels behind row r - 1, so that at each step every row's pixel has all
// it needs of the row above: the step before passed it down. Step s does
// pixel s - kRasterSkew r of row r; a group takes its width plus
// RasterLaneLag(rows) steps.
inline constexpr int kRasterLaneRows = 16, kRasterHalfLaneRows = 8;
inline constexpr int kRasterSkew = kRasterReachBehind + 1;
[[nodiscard]] constexpr int RasterLaneLag(int rows) {
  return kRasterSkew * (rows - 1) + kRasterReachBehind + 1;
}
inline constexpr int kRasterLaneLag = RasterLaneLag(kRasterLaneRows);
// Cells an error row needs beyond [0, width) on each side for a group: it
// writes from cell -kRasterLaneLag on, and reads up to cell width +
// kRasterLaneLag - 1 (where its pixels are past the row's end, and drop it).
inline constexpr int kRasterRowMargin = kRasterLaneLag;

// The cells of below that are final once steps [0, done) of a group of
// rows are.
[[nodiscard]] constexpr int RasterLaneCellsFinal(int done, int width, int rows) {
  return std::clamp(done - RasterLaneLag(rows), 0, width);
}

// One worker's group of rows in the lanes: its rows' coverage and levels,
// and the state its steps carry from one span of them to the next.
class RasterLanes {
public:
  explicit RasterLanes(int width);

  // The group of count (kRasterLaneRows or kRasterHalfLaneRows) page rows
  // y, y + 1, ... (coverage rows[r] of width pixels).
  void Start(const RasterPlane &plane, int y, const uint8_t *const *rows, int count);
  // Steps [from, to) of the group: from a multiple of kChunk, to as well
  // unless it is the group's last (width + RasterLaneLag(count)). above and
  // below: error rows with kRasterRowMargin cells on each side.
  void Run(const RasterPlane &plane, const int32_t *above, int32_t *below, int from, int to);
  // Row r's levels, once the group has taken all its steps.
  [[nodiscard]] const uint8_t *Levels(int r) const;

  static constexpr int kChunk = 32; // steps of a transpose

private:
  void FillThresholds(const RasterPlane &plane, int y);

  static constexpr int kPad = 64, kTail = 128;
  int width_;
  int rows_ = kRasterLaneRows;
  size_t rowBytes_;
  std::vector<uint8_t> coverage_, levels_; // kRasterLaneRows padded rows each
  std::vector<uint8_t> laneCoverage_, laneLevels_;
  std::vector<int32_t> thresholds_; // by step mod 128 and lane
  // Per set of eight lanes: the same-row errors, the cells below, the
  // cell each lane passed to the next at the last step.
  alignas(32) int32_t state_[2][6][8] = {};
};

} // namespace inkband::engine
