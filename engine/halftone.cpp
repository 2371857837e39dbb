// Error diffusion and level packing.
//
// Errors are kept in 1/255 of a level: a coverage v asks for v * (L - 1) / 255
// levels; the chosen level q leaves v * (L - 1) + carried - 255 q to pass on,
// 7/16 ahead, 3/16, 5/16 and 1/16 to the row below (or banded diffusion's
// weights). Rows alternate direction.
#include "engine/halftone.h"

#include <algorithm>
#include <cstring>

namespace inkband::engine {

ErrorDiffusion::ErrorDiffusion(int width, int levelCount)
    : width_(width), levelCount_(levelCount), current_(static_cast<size_t>(width) + 2, 0),
      next_(static_cast<size_t>(width) + 2, 0) {}

void ErrorDiffusion::FollowMask(const uint8_t *mask, int dx, int dy) {
  mask_ = mask;
  dx_ = dx;
  dy_ = dy;
  const int top = levelCount_ - 1;
  for (int v = 0; v < 256; ++v)
    fractionOf_[static_cast<size_t>(v)] = static_cast<uint8_t>(v * top % 255);
}

void ErrorDiffusion::CutIntoStrips(int columns) { stripMask_ = columns > 0 ? columns - 1 : -1; }

namespace {

// Paper white stays white and passes no error on, so margins and blank
// bands keep no stray dots; whole words of it are passed over at once.
// Returns how many pixels after x in scan order were passed over too.
int PassWhite(const uint8_t *coverage, int x, int width, bool reverse, uint8_t *levels) {
  const int from = reverse ? x - 7 : x;
  uint64_t word = 1;
  if ((from & 7) == 0 && from >= 0 && from + 8 <= width)
    std::memcpy(&word, coverage + from, 8);
  if (word == 0) {
    std::memset(levels + from, 0, 8);
    return 7;
  }
  levels[x] = 0;
  return 0;
}

} // namespace

void ErrorDiffusion::Row(const uint8_t *coverage, uint8_t *levels) { Row(coverage, levels, 0); }

// One serpentine row: decide(x, carried) gives pixel x's level, the error
// it leaves and how that error is shared; white is passed over. Strips are
// looked for only where they may be (kCut), so that plain Floyd-Steinberg
// costs what it did.
template <bool kCut, typename Decide>
void ErrorDiffusion::Scan(const uint8_t *coverage, uint8_t *levels, Decide decide) {
  const int step = reverse_ ? -1 : 1;
  std::fill(next_.begin(), next_.end(), 0);
  int *carried = current_.data() + 1; // a guard cell on each side
  int *below = next_.data() + 1;
  // The column in each strip whose share ahead goes below instead.
  const int last = reverse_ ? 0 : stripMask_;
  for (int i = 0; i < width_; ++i) {
    const int x = reverse_ ? width_ - 1 - i : i;
    if (coverage[x] == 0) {
      i += PassWhite(coverage, x, width_, reverse_, levels);
      continue;
    }
    const Decision d = decide(x, carried[x]);
    levels[x] = static_cast<uint8_t>(d.level);
    if (kCut && (x & stripMask_) == last && stripMask_ >= 0)
      below[x + step] += d.error * d.shares->ahead;
    else
      carried[x + step] += d.error * d.shares->ahead;
    below[x - step] += d.error * d.shares->belowBehind;
    below[x] += d.error * d.shares->below;
    below[x + step] += d.error * d.shares->belowAhead;
  }
  current_.swap(next_);
  reverse_ = !reverse_;
}

void ErrorDiffusion::Row(const uint8_t *coverage, uint8_t *levels, int y) {
  if (mask_) {
    MaskedRow(coverage, levels, y);
    return;
  }
  static constexpr DiffusionStep kFloydSteinberg{7, 3, 5, 1, 0};
  const int top = levelCount_ - 1;
  Scan<false>(coverage, levels, [&](int x, int carried) {
    const int want = coverage[x] * top + carried / 16;
    const int q = std::clamp((want + 127) / 255, 0, top);
    return Decision{q, want - q * 255, &kFloydSteinberg};
  });
}

// Errors are carried in 1/256 of the 1/255 level here and rounded, not cut
// towards zero: the cut is a dead zone that starts highlights late and
// coarsens their texture.
void ErrorDiffusion::MaskedRow(const uint8_t *coverage, uint8_t *levels, int y) {
  constexpr int kMaskSize = 128, kMaskRowBytes = kMaskSize + 32;
  const uint8_t *maskRow = mask_ + ((y + dy_) & (kMaskSize - 1)) * kMaskRowBytes;
  const DiffusionStep *rule = DiffusionRule().data();
  const int top = levelCount_ - 1;
  Scan<true>(coverage, levels, [&](int x, int carried) {
    const int want = coverage[x] * top + ((carried + 128) >> 8);
    const DiffusionStep &w = rule[fractionOf_[coverage[x]]];
    const int shift = (maskRow[(x + dx_) & (kMaskSize - 1)] - 127) * w.modulation / 256;
    const int q = std::clamp((want + 127 + shift) / 255, 0, top);
    return Decision{q, want - q * 255, &w};
  });
}

void ErrorDiffusion::BlankRow() {
  std::fill(current_.begin(), current_.end(), 0);
  reverse_ = !reverse_;
}

void PackLevels(const uint8_t *levels, int width, int bitsPerPixel, uint8_t *out) {
  const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 7) / 8;
  std::fill(out, out + stride, uint8_t{0});
  const int mask = (1 << bitsPerPixel) - 1;
  for (int x = 0; x < width; ++x) {
    const int bit = x * bitsPerPixel;
    const int shift = 8 - bitsPerPixel - (bit & 7);
    out[bit >> 3] = static_cast<uint8_t>(out[bit >> 3] | ((levels[x] & mask) << shift));
  }
}

} // namespace inkband::engine
