// Halftoning by a tiling threshold mask (blue noise from void-and-cluster),
// with the packing of the levels into the plane's bits per pixel fused in.
//
// A coverage v of a plane with L levels asks for s = v (L - 1) / 255 levels:
// the pixel takes level floor(s), one more where the fraction of s (in
// 1/255) passes the mask's threshold there. Thresholds 0..254 are spread
// evenly over the mask, so each flat tone gets exactly its share of dots, and
// only the two levels next to a tone are mixed. The result is a pure
// function of (plane, x, y, v): rows, bands, threads and vector widths can be
// split any way and give the same bytes, and paper white costs nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/render_kernel_path.h"

namespace inkband::engine {

struct ThresholdMask {
  static constexpr int kSize = 128;            // cells per side; the mask tiles the page
  static constexpr int kRowBytes = kSize + 32; // each row repeats its start for vector loads
  std::array<uint8_t, static_cast<size_t>(kSize) * kRowBytes> cells{};

  [[nodiscard]] const uint8_t *Row(int y) const {
    return cells.data() + static_cast<size_t>(y & (kSize - 1)) * kRowBytes;
  }
  [[nodiscard]] int At(int x, int y) const { return Row(y)[x & (kSize - 1)]; }
};

// The renderer's mask, and its inverse (254 - t), which puts a light ink's
// dots where the dark ink's are not.
[[nodiscard]] const ThresholdMask &BlueNoiseMask();
[[nodiscard]] const ThresholdMask &InvertedBlueNoiseMask();
// FNV-1a of the mask's 128 x 128 thresholds, row by row.
[[nodiscard]] uint64_t MaskChecksum(const ThresholdMask &mask);

// The level coverage v takes at threshold t: the rule every path follows.
[[nodiscard]] constexpr int ThresholdLevel(int v, int levelCount, int t) {
  const int s = v * (levelCount - 1);
  const int k = s / 255;
  return k + (s - 255 * k > t ? 1 : 0);
}

// One row of one plane: width coverage values to levels 0..levelCount-1 by
// maskRow (a ThresholdMask row; pixel x meets threshold maskRow[(x + offset)
// mod 128]), packed at bitsPerPixel (1, 2 or 4, most significant bits first;
// levelCount at most 2^bitsPerPixel) into RowStride(width, bitsPerPixel)
// bytes at out; the bits after the last pixel are 0.
void ThresholdRow(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                  const uint8_t *maskRow, int offset, uint8_t *out);
// The same on a given path (ThresholdRow takes ActiveRenderPath()).
void ThresholdRowPortable(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                          const uint8_t *maskRow, int offset, uint8_t *out);
void ThresholdRowAvx2(const uint8_t *coverage, int width, int levelCount, int bitsPerPixel,
                      const uint8_t *maskRow, int offset, uint8_t *out);

// Packs width level values at bitsPerPixel, as ThresholdRow packs them; by path.
void PackLevelsFast(const uint8_t *levels, int width, int bitsPerPixel, uint8_t *out);

// The same functions of one path, for a caller that chooses it once.
using ThresholdRowFunction = void (*)(const uint8_t *coverage, int width, int levelCount,
                                      int bitsPerPixel, const uint8_t *maskRow, int offset,
                                      uint8_t *out);
using PackLevelsFunction = void (*)(const uint8_t *levels, int width, int bitsPerPixel,
                                    uint8_t *out);
[[nodiscard]] ThresholdRowFunction ThresholdRowOn(RenderPath path);
[[nodiscard]] PackLevelsFunction PackLevelsOn(RenderPath path);

} // namespace inkband::engine
