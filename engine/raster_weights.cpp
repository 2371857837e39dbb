// The key weights (tools/maskgen/make_raster_weights), expanded once into a
// table by fraction at compile time.
#include "engine/raster_weights.h"

namespace inkband::engine {
namespace {

constexpr RasterKey kKeys[] = {
#include "engine/raster_weights_data.inc"
};

constexpr std::array<RasterStep, kRasterFractions> kRule = ExpandRasterKeys(kKeys);

// The vector path packs each share in four bits and the modulation in a
// byte, and takes paper white's all-zero word for "passes nothing on".
constexpr bool FitsNibbles() {
  for (const RasterStep &t : kRule) {
    const int shares[] = {t.ahead, t.twoAhead, t.threeBehind, t.twoBehind, t.behind, t.below};
    int sum = 0;
    for (const int w : shares) {
      if (w > 15)
        return false;
      sum += w;
    }
    if (sum != kRasterWeightUnit || t.ahead + t.below == 0)
      return false;
  }
  return true;
}
static_assert(FitsNibbles());

} // namespace

std::span<const RasterKey> RasterKeys() { return kKeys; }

const std::array<RasterStep, kRasterFractions> &RasterRule() { return kRule; }

uint64_t RasterRuleChecksum() {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const RasterStep &t : kRule)
    for (const int v : {int{t.ahead}, int{t.twoAhead}, int{t.threeBehind}, int{t.twoBehind},
                        int{t.behind}, int{t.below}, int{t.modulation}}) {
      h ^= static_cast<uint64_t>(v);
      h *= 0x100000001b3ull;
    }
  return h;
}

} // namespace inkband::engine
