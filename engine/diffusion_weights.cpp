// The key weights (tools/maskgen/make_diffusion_weights), expanded once into
// a table by fraction at compile time.
#include "engine/diffusion_weights.h"

#include <algorithm>
#include <cstddef>

namespace inkband::engine {
namespace {

struct Key {
  int fraction;
  int ahead, belowBehind, below, belowAhead; // twelfths
};

constexpr Key kKeys[] = {
#include "engine/diffusion_weights_data.inc"
};
constexpr int kKeyUnit = 12;

// Nearest share of 256 of the weight interpolated between keys a and b at u.
constexpr int Share(int wa, int wb, const Key &a, const Key &b, int u) {
  const int span = b.fraction - a.fraction;
  if (span == 0)
    return (wa * 256 * 2 + kKeyUnit) / (2 * kKeyUnit);
  const int num = wa * (b.fraction - u) + wb * (u - a.fraction);
  const int den = kKeyUnit * span;
  return (num * 256 * 2 + den) / (2 * den);
}

// Modulation by the distance d of a fraction from the nearest level,
// measured on the quality targets (bench/halftone_quality.cpp).
constexpr int kSparsest = 4, kMiddle = 40;
constexpr int kSparseStrength = 192, kNearLevelStrength = 8, kMiddleStrength = 64;

constexpr std::array<DiffusionStep, kDiffusionFractions> Expand() {
  std::array<DiffusionStep, kDiffusionFractions> rule{};
  constexpr int keys = static_cast<int>(std::size(kKeys));
  for (int f = 0; f < kDiffusionFractions; ++f) {
    // Mirrored about the middle; constant beyond the outer keys.
    const int u = f <= 127 ? f : 255 - f;
    int i = 0;
    while (i + 1 < keys && kKeys[i + 1].fraction <= u)
      ++i;
    const Key &a = kKeys[i];
    const Key &b = u > a.fraction && i + 1 < keys ? kKeys[i + 1] : a;
    const int ahead = Share(a.ahead, b.ahead, a, b, u);
    const int behind = Share(a.belowBehind, b.belowBehind, a, b, u);
    const int beyond = Share(a.belowAhead, b.belowAhead, a, b, u);
    const int d = std::min(f, 255 - f);
    const int strength = d <= kSparsest ? kSparseStrength
                         : d < kMiddle  ? kNearLevelStrength
                                        : kMiddleStrength;
    // The last share takes what the others leave, so no error is lost.
    rule[static_cast<size_t>(f)] = {static_cast<int16_t>(ahead), static_cast<int16_t>(behind),
                                    static_cast<int16_t>(256 - ahead - behind - beyond),
                                    static_cast<int16_t>(beyond), static_cast<int16_t>(strength)};
  }
  return rule;
}

constexpr std::array<DiffusionStep, kDiffusionFractions> kRule = Expand();

// The vector path of the strips packs each share and the modulation in a byte.
constexpr bool FitsBytes() {
  for (const DiffusionStep &t : kRule)
    for (const int v :
         {int{t.ahead}, int{t.belowBehind}, int{t.below}, int{t.belowAhead}, int{t.modulation}})
      if (v < 0 || v > 255)
        return false;
  return true;
}
static_assert(FitsBytes());

} // namespace

const std::array<DiffusionStep, kDiffusionFractions> &DiffusionRule() { return kRule; }

uint64_t DiffusionRuleChecksum() {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const DiffusionStep &t : kRule) {
    for (const int v :
         {int{t.ahead}, int{t.belowBehind}, int{t.below}, int{t.belowAhead}, int{t.modulation}}) {
      h ^= static_cast<uint64_t>(v);
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

} // namespace inkband::engine
