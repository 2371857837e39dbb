// Raster diffusion's rule for one pixel, chosen by the fraction f (0..254)
// of a level step its coverage asks for beyond its lower level: how its error
// is shared among the pixels after it in a raster scan, and how far the
// blue-noise mask moves its rounding point.
//
// Weights vary with the tone, after Ostromoukhov (2001), but for a scan in
// raster order, so that a page's rows can run as a wavefront on any number of
// threads and give one serial scan's bytes: a left-to-right scan cannot turn
// the error back the way serpentine scans do, so the rule sends it further
// down-left (up to three pixels behind on the next row, after Shiau and Fan
// 1996) and, in highlights and shadows, moves the rounding point strongly
// after the mask (threshold modulation, after Zhou and Fang 2003), which
// breaks up the worms and the slow start of sparse dots. The key fractions'
// weights and strengths come from a search offline
// (tools/maskgen/make_raster_weights): the least eye-filtered error on flat
// patches and narrow ramps at 600 and 1200 dpi, against Ostromoukhov's own
// diffusion, with bounds on regular structure and low-frequency grain.
// Between keys they are interpolated; f and 255 - f mirror each other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace inkband::engine {

// The rule for one fraction, in sixteenths of the error that sum to 16: to
// the next and the second next pixel of the row, and to the next row's
// pixels three, two and one behind and right below. The mask's threshold t
// moves the rounding point by (t - 127) modulation / 256 of 1/255 level
// (towards zero).
struct RasterStep {
  uint8_t ahead, twoAhead;
  uint8_t threeBehind, twoBehind, behind, below;
  uint8_t modulation;
  bool operator==(const RasterStep &) const = default;
};

inline constexpr int kRasterFractions = 255;
inline constexpr int kRasterWeightUnit = 16;
// How far behind on the next row a pixel's error reaches.
inline constexpr int kRasterReachBehind = 3;

// A key fraction of the rule (0..127): its sixteenths but the share right
// below, which takes what the others leave, and its modulation.
struct RasterKey {
  int fraction;
  int ahead, twoAhead, threeBehind, twoBehind, behind;
  int modulation;
};

// The rule from its keys (in rising order of fraction): each share and the
// modulation interpolated linearly between the keys around a fraction and
// rounded, constant before the first key and after the last; fractions above
// 127 take their mirror's. Shares that round to more than 16 give back the
// excess from the largest.
[[nodiscard]] constexpr std::array<RasterStep, kRasterFractions>
ExpandRasterKeys(std::span<const RasterKey> keys) {
  std::array<RasterStep, kRasterFractions> rule{};
  const size_t count = keys.size();
  for (int f = 0; f < kRasterFractions; ++f) {
    const int u = std::max(f <= 127 ? f : 255 - f, keys[0].fraction);
    size_t i = 0;
    while (i + 1 < count && keys[i + 1].fraction <= u)
      ++i;
    const RasterKey &a = keys[i];
    const RasterKey &b = u > a.fraction && i + 1 < count ? keys[i + 1] : a;
    const int span = b.fraction - a.fraction;
    auto at = [&](int wa, int wb) {
      if (span == 0)
        return wa;
      const int num = wa * (b.fraction - u) + wb * (u - a.fraction);
      return (2 * num + span) / (2 * span);
    };
    int w[5] = {at(a.ahead, b.ahead), at(a.twoAhead, b.twoAhead), at(a.threeBehind, b.threeBehind),
                at(a.twoBehind, b.twoBehind), at(a.behind, b.behind)};
    int sum = w[0] + w[1] + w[2] + w[3] + w[4];
    while (sum > kRasterWeightUnit) {
      int largest = 0;
      for (int k = 1; k < 5; ++k)
        if (w[k] > w[largest])
          largest = k;
      --w[largest];
      --sum;
    }
    rule[static_cast<size_t>(f)] = {static_cast<uint8_t>(w[0]),
                                    static_cast<uint8_t>(w[1]),
                                    static_cast<uint8_t>(w[2]),
                                    static_cast<uint8_t>(w[3]),
                                    static_cast<uint8_t>(w[4]),
                                    static_cast<uint8_t>(kRasterWeightUnit - sum),
                                    static_cast<uint8_t>(at(a.modulation, b.modulation))};
  }
  return rule;
}

// The engine's keys (raster_weights_data.inc).
[[nodiscard]] std::span<const RasterKey> RasterKeys();

// Indexed by fraction, 0 to 254.
[[nodiscard]] const std::array<RasterStep, kRasterFractions> &RasterRule();

// FNV-1a of the table's seven numbers per fraction, in fraction order.
[[nodiscard]] uint64_t RasterRuleChecksum();

} // namespace inkband::engine
