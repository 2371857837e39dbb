// Error-diffusion halftoning of one plane to its level count, row by row
// (serpentine scan; Floyd-Steinberg weights, or banded diffusion's rule), and
// the packing of level values into bytes at the plane's bits per pixel, most
// significant bits first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/diffusion_weights.h"

namespace inkband::engine {

class ErrorDiffusion {
public:
  ErrorDiffusion(int width, int levelCount);

  // coverage: width values 0..255; levels: width values 0..levelCount-1.
  void Row(const uint8_t *coverage, uint8_t *levels);

  // Banded diffusion's rule (diffusion_weights.h): each pixel's error
  // weights and the modulation of its rounding point by the mask chosen by
  // its fraction of a level step, the carried error rounded to the nearest
  // 1/255 level. Pixel x of page row y meets threshold t of a tiling mask
  // (thresholds 0..254, rows of ThresholdMask::kRowBytes, 128 rows) at
  // (x + dx, y + dy). Without it, Row is plain Floyd-Steinberg.
  void FollowMask(const uint8_t *mask, int dx, int dy);
  void Row(const uint8_t *coverage, uint8_t *levels, int y);
  // Cuts each row into strips of `columns` columns (a power of two; 0, the
  // default, none) that pass nothing ahead to each other: at a strip's last
  // pixel in scan order, the share ahead goes to the next row, below the
  // pixel ahead. A strip's row then needs nothing from its neighbours' same
  // row, so the strips of a row can run side by side.
  void CutIntoStrips(int columns);
  // What Row does with a row of zero coverage, without looking at it: paper
  // white takes no error and passes none on, so its levels are all 0 and
  // the row after it starts with no error carried.
  void BlankRow();

private:
  struct Decision {
    int level, error;
    const DiffusionStep *shares;
  };
  template <bool kCut, typename Decide>
  void Scan(const uint8_t *coverage, uint8_t *levels, Decide decide);
  void MaskedRow(const uint8_t *coverage, uint8_t *levels, int y);

  int width_;
  int levelCount_;
  const uint8_t *mask_ = nullptr;
  int dx_ = 0, dy_ = 0;
  int stripMask_ = -1;                    // columns - 1 of the strips, -1 for none
  std::array<uint8_t, 256> fractionOf_{}; // by coverage, under the banded rule
  bool reverse_ = false;
  std::vector<int> current_; // error carried into this row, width + 2 (one guard each side)
  std::vector<int> next_;
};

// Packs width level values at bitsPerPixel (1, 2 or 4) into out, which takes
// RowStride(width, bitsPerPixel) bytes; the bits after the last pixel are 0.
void PackLevels(const uint8_t *levels, int width, int bitsPerPixel, uint8_t *out);

// The level of pixel x of a packed row.
[[nodiscard]] inline int LevelAt(const uint8_t *row, int x, int bitsPerPixel) {
  const int bit = x * bitsPerPixel;
  const int shift = 8 - bitsPerPixel - (bit & 7);
  return (row[bit >> 3] >> shift) & ((1 << bitsPerPixel) - 1);
}

} // namespace inkband::engine
