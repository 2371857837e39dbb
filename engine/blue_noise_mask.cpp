// The renderer's threshold mask: 128 x 128 void-and-cluster blue noise
// (tools/maskgen/make_blue_noise_mask 128 1.9 1), its inverse and checksum.
#include "engine/threshold_halftone.h"

namespace inkband::engine {
namespace {

constexpr uint8_t kThresholds[ThresholdMask::kSize * ThresholdMask::kSize] = {
#include "engine/blue_noise_mask_data.inc"
};

// Columns from kSize up to kRowBytes repeat the start of their row, so a reader may run on past
// column kSize - 1 without wrapping.
ThresholdMask Extend(bool inverted) {
  ThresholdMask m;
  constexpr int n = ThresholdMask::kSize;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < ThresholdMask::kRowBytes; ++x) {
      const int t = kThresholds[y * n + (x % n)];
      // Inverting mirrors 0 to 254 onto itself: 0 becomes 254 and 100 becomes 154.
      m.cells[static_cast<size_t>(y * ThresholdMask::kRowBytes + x)] =
          static_cast<uint8_t>(inverted ? 254 - t : t);
    }
  return m;
}

} // namespace

const ThresholdMask &BlueNoiseMask() {
  // Built on the first call and shared from then on.
  static const ThresholdMask mask = Extend(false);
  return mask;
}

const ThresholdMask &InvertedBlueNoiseMask() {
  static const ThresholdMask mask = Extend(true);
  return mask;
}

// Order counts, since each cell is xored in before a multiply modulo 2^64; the repeated columns
// stay out.
uint64_t MaskChecksum(const ThresholdMask &mask) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int y = 0; y < ThresholdMask::kSize; ++y)
    for (int x = 0; x < ThresholdMask::kSize; ++x) {
      h ^= static_cast<uint64_t>(mask.At(x, y));
      h *= 0x100000001b3ull;
    }
  return h;
}

} // namespace inkband::engine
