// make_raster_weights - writes raster diffusion's key weights as C++ data.
//
//   make_raster_weights > engine/raster_weights_data.inc     (about 25 minutes)
//
// For each key fraction u (0..127) the search finds six shares in
// sixteenths of a pixel's error (the next and second next pixel of its row;
// the next row three, two and one pixels behind and right below) and a
// strength of the mask's modulation, for the engine's raster scan at two
// levels. A flat patch of coverage u (512 x 256), on two places of the mask
// (the mask at (17, 45), its inverse at (70, 3): none of the engine's), is
// scored by its eye-filtered RMS error at 600 and at 1200 dpi, each over
// Ostromoukhov's serpentine diffusion's on the same patch; a patch whose
// strongest spectral line stands more than 45 times over its ring, or whose
// low-frequency share (below 1/8 cycle per pixel) passes 1.5 times the
// larger of Ostromoukhov's and the mask's own, pays for it.
//
//  1. Each key alone, the rule the same at every fraction: from four starts
//     (Shiau and Fan's weights, Floyd and Steinberg's, a short kernel and a
//     wide one), the best move of one sixteenth between two shares or of one
//     step of the strength, until no move helps.
//  2. The keys together, interpolated as the engine does: twice over, the
//     even keys and then the odd ones (each against the others as they
//     were), the same moves on the flat patch's score plus twice the score
//     of a ramp 0..100% (1024 x 256, 4 pixels a coverage step) against
//     Ostromoukhov's on it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/raster_diffusion.h"
#include "engine/threshold_halftone.h"
#include "maskgen/ostromoukhov_table.h"
#include "maskgen/pattern_power.h"

namespace {

namespace engine = inkband::engine;
namespace maskgen = inkband::maskgen;

constexpr int kKeyFractions[] = {1,  2,  3,  4,  5,  6,  8,  10, 12, 14, 16, 19,  22,  26,  30,
                                 35, 40, 46, 52, 58, 64, 71, 78, 85, 92, 99, 106, 113, 120, 127};
constexpr int kStrengths[] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 255};
constexpr int kStrengthCount = static_cast<int>(std::size(kStrengths));
constexpr int kThreads = 8;
constexpr double kMaxPeak = 45, kLowOverReference = 1.5, kRampWeight = 2.0;

// Shares in sixteenths (ahead, two ahead, three behind, two behind, behind,
// below) and a strength index.
struct Key {
  int fraction;
  int share[6];
  int strength;
};

struct Target {
  int w, h;
  std::vector<uint8_t> coverage;
};

Target Flat(int v) { return {512, 256, std::vector<uint8_t>(512 * 256, static_cast<uint8_t>(v))}; }

Target Ramp() {
  Target t{1024, 256, std::vector<uint8_t>(1024 * 256)};
  for (int y = 0; y < t.h; ++y)
    for (int x = 0; x < t.w; ++x)
      t.coverage[static_cast<size_t>(y * t.w + x)] =
          static_cast<uint8_t>(std::lround(255.0 * (x + 0.5) / t.w));
  return t;
}

std::array<engine::RasterStep, engine::kRasterFractions> RuleOf(const std::vector<Key> &keys) {
  std::vector<engine::RasterKey> raster;
  for (const Key &k : keys)
    raster.push_back({k.fraction, k.share[0], k.share[1], k.share[2], k.share[3], k.share[4],
                      kStrengths[k.strength]});
  return engine::ExpandRasterKeys(raster);
}

// The engine's scan of a target at two levels.
std::vector<uint8_t> Diffuse(const Target &t, const engine::RasterPlane &plane) {
  std::vector<uint8_t> levels(t.coverage.size());
  std::vector<int32_t> above(static_cast<size_t>(t.w) + 4, 0), below(above.size(), 0);
  for (int y = 0; y < t.h; ++y) {
    engine::RasterCarry carry;
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(t.w);
    engine::DiffuseRasterSpan(plane, y, t.w, t.coverage.data() + row, above.data() + 3,
                              below.data() + 3, levels.data() + row, 0, t.w, carry);
    above.swap(below);
  }
  return levels;
}

struct Score {
  double v6 = 0, v12 = 0, low = 0, peak = 0;
};

Score Measure(const Target &t, const std::vector<uint8_t> &levels, bool structure) {
  std::vector<double> error(levels.size()), ink(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    ink[i] = levels[i];
    error[i] = levels[i] - t.coverage[i] / 255.0;
  }
  Score s{maskgen::EyeFilteredRms(error, t.w, t.h, 600),
          maskgen::EyeFilteredRms(error, t.w, t.h, 1200), 0, 0};
  if (structure) {
    const maskgen::Structure st = maskgen::StructureOf(ink, t.w, t.h);
    s.low = st.lowShare;
    s.peak = st.peak;
  }
  return s;
}

// The rule on the target at the search's two places of the mask.
Score Evaluate(const std::array<engine::RasterStep, engine::kRasterFractions> &rule,
               const Target &t, bool structure) {
  const engine::RasterPlane planes[] = {
      engine::RasterPlane(2, engine::BlueNoiseMask(), 17, 45, rule),
      engine::RasterPlane(2, engine::InvertedBlueNoiseMask(), 70, 3, rule)};
  Score s;
  for (const engine::RasterPlane &plane : planes) {
    const Score one = Measure(t, Diffuse(t, plane), structure);
    s.v6 += 0.5 * one.v6;
    s.v12 += 0.5 * one.v12;
    s.low += 0.5 * one.low;
    s.peak = std::max(s.peak, one.peak);
  }
  return s;
}

struct Reference {
  Score flat;    // Ostromoukhov's
  double lowCap; // of the candidates' low-frequency share
};

Reference ReferenceFor(const Target &flat, int v) {
  Reference r;
  r.flat = Measure(flat, maskgen::OstromoukhovDiffusion(flat.coverage, flat.w, flat.h, 2), true);
  std::vector<uint8_t> mask(flat.coverage.size());
  for (int y = 0; y < flat.h; ++y)
    for (int x = 0; x < flat.w; ++x)
      mask[static_cast<size_t>(y * flat.w + x)] = static_cast<uint8_t>(
          engine::ThresholdLevel(v, 2, engine::BlueNoiseMask().At(x + 93, y + 61)));
  r.lowCap = std::max(r.flat.low, Measure(flat, mask, true).low) * kLowOverReference;
  return r;
}

double Penalties(const Score &s, const Reference &r) {
  double o = 0;
  if (s.peak > kMaxPeak)
    o += 0.05 * (s.peak - kMaxPeak);
  if (s.low > r.lowCap)
    o += 20 * (s.low - r.lowCap) / r.lowCap;
  return o;
}

// The best of the moves from key i, until none helps; objective(keys) is
// the score to lower.
template <typename Objective>
Key Descend(std::vector<Key> keys, size_t i, bool boundShares, Objective objective) {
  double score = objective(keys);
  for (bool improved = true; improved;) {
    improved = false;
    Key best = keys[i];
    double bestScore = score;
    auto consider = [&](const Key &k) {
      std::vector<Key> moved = keys;
      moved[i] = k;
      const double s = objective(moved);
      if (s < bestScore - 1e-9) {
        bestScore = s;
        best = k;
      }
    };
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) {
        if (a == b || keys[i].share[a] == 0)
          continue;
        Key k = keys[i];
        --k.share[a];
        ++k.share[b];
        if (k.share[0] + k.share[5] == 0 || (boundShares && (k.share[0] > 15 || k.share[5] > 15)))
          continue;
        consider(k);
      }
    for (const int d : {-1, 1}) {
      Key k = keys[i];
      k.strength += d;
      if (k.strength >= 0 && k.strength < kStrengthCount)
        consider(k);
    }
    if (bestScore < score - 1e-9) {
      score = bestScore;
      keys[i] = best;
      improved = true;
    }
  }
  return keys[i];
}

template <typename Fn> void Parallel(size_t count, Fn fn) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < count;)
        fn(i);
    });
  for (std::thread &t : threads)
    t.join();
}

} // namespace

int main() {
  const size_t n = std::size(kKeyFractions);
  std::vector<Target> flats;
  std::vector<Reference> refs(n);
  for (size_t i = 0; i < n; ++i)
    flats.push_back(Flat(kKeyFractions[i]));
  Parallel(n, [&](size_t i) { refs[i] = ReferenceFor(flats[i], kKeyFractions[i]); });
  auto flatScore = [&](size_t i, const Score &s) {
    return s.v6 / refs[i].flat.v6 + s.v12 / refs[i].flat.v12 + Penalties(s, refs[i]);
  };

  // 1. Each key alone.
  std::vector<Key> keys(n);
  std::mutex mutex;
  Parallel(n, [&](size_t i) {
    const Key starts[] = {{kKeyFractions[i], {8, 0, 1, 1, 2, 4}, 9},
                          {kKeyFractions[i], {7, 0, 0, 0, 3, 6}, 5},
                          {kKeyFractions[i], {9, 0, 0, 0, 4, 3}, 3},
                          {kKeyFractions[i], {6, 2, 1, 2, 2, 3}, 11}};
    auto alone = [&](const std::vector<Key> &k) {
      return flatScore(i, Evaluate(RuleOf({k[i]}), flats[i], true));
    };
    Key best{};
    double bestScore = 1e300;
    for (const Key &start : starts) {
      std::vector<Key> k(n, start);
      const Key found = Descend(k, i, false, alone);
      k[i] = found;
      const double s = alone(k);
      if (s < bestScore) {
        bestScore = s;
        best = found;
      }
    }
    keys[i] = best;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "key %d alone: %.3f\n", kKeyFractions[i], bestScore / 2);
  });

  // 2. The keys together, with the ramp.
  const Target ramp = Ramp();
  const Score rampReference =
      Measure(ramp, maskgen::OstromoukhovDiffusion(ramp.coverage, ramp.w, ramp.h, 2), false);
  for (int round = 0; round < 2; ++round)
    for (size_t parity = 0; parity < 2; ++parity) {
      const std::vector<Key> before = keys;
      std::vector<size_t> todo;
      for (size_t i = parity; i < n; i += 2)
        todo.push_back(i);
      Parallel(todo.size(), [&](size_t t) {
        const size_t i = todo[t];
        auto together = [&](const std::vector<Key> &k) {
          const auto rule = RuleOf(k);
          const Score r = Evaluate(rule, ramp, false);
          return flatScore(i, Evaluate(rule, flats[i], true)) +
                 kRampWeight * (r.v6 / rampReference.v6 + r.v12 / rampReference.v12);
        };
        const Key found = Descend(before, i, true, together);
        std::lock_guard lock(mutex);
        keys[i] = found;
        std::fprintf(stderr, "round %d key %d\n", round, kKeyFractions[i]);
      });
    }

  std::printf("// Generated by make_raster_weights; do not edit.\n"
              "// fraction, ahead, two ahead, three behind, two behind, behind (sixteenths; below\n"
              "// takes the rest), modulation\n");
  for (const Key &k : keys)
    std::printf("{%d, %d, %d, %d, %d, %d, %d},\n", k.fraction, k.share[0], k.share[1], k.share[2],
                k.share[3], k.share[4], kStrengths[k.strength]);
  return 0;
}
