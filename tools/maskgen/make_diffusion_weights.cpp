// make_diffusion_weights - writes banded diffusion's key weights as C++ data.
//
//   make_diffusion_weights > render/diffusion_weights_data.inc
//
// For each key fraction u, every set of four weights in twelfths (ahead,
// below behind, below, below ahead; ahead or below non-zero) diffuses a flat
// 256 x 256 patch of coverage u at two levels the way the renderer does (the
// black plane's place on the mask, page bands of 128 rows primed on 32, the
// rule's modulation, errors in 1/256 rounded). The set kept has the least
// share of the patch's variance below 1/8 cycle per pixel among those whose
// strongest spectral line above 1/32 cycle per pixel stays under 35 times the
// mean of its ring. Key fractions avoid the quality targets' own tones.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render/diffusion_weights.h"
#include "render/threshold_halftone.h"

namespace {

using inkband::render::BlueNoiseMask;
using inkband::render::DiffusionRule;

constexpr int kSide = 256, kBand = 128, kPrime = 32, kUnit = 12;
constexpr int kMaskDx = 93, kMaskDy = 61; // the black plane's place
constexpr double kMaxPeak = 35;
constexpr int kKeys[] = {7, 10, 16, 20, 30, 38, 46, 56, 72, 84, 96, 110, 120};

struct Weights {
  int ahead, behind, below, beyond; // twelfths
};

// One serpentine row of two-level diffusion at coverage v.
void DiffuseRow(int v, const int taps[4], int y, bool reverse, std::vector<int> &cur,
                std::vector<int> &next, uint8_t *out) {
  const int step = reverse ? -1 : 1;
  std::fill(next.begin(), next.end(), 0);
  int *carried = cur.data() + 1, *below = next.data() + 1;
  const int strength = DiffusionRule()[static_cast<size_t>(v)].modulation;
  for (int i = 0; i < kSide; ++i) {
    const int x = reverse ? kSide - 1 - i : i;
    const int want = v + ((carried[x] + 128) >> 8);
    const int shift = (BlueNoiseMask().At(x + kMaskDx, y + kMaskDy) - 127) * strength / 256;
    const int q = std::clamp((want + 127 + shift) / 255, 0, 1);
    out[x] = static_cast<uint8_t>(q);
    const int err = want - q * 255;
    carried[x + step] += err * taps[0];
    below[x - step] += err * taps[1];
    below[x] += err * taps[2];
    below[x + step] += err * taps[3];
  }
  cur.swap(next);
}

std::vector<uint8_t> Patch(int v, const Weights &w) {
  int taps[4] = {static_cast<int>(std::lround(w.ahead * 256.0 / kUnit)),
                 static_cast<int>(std::lround(w.behind * 256.0 / kUnit)), 0,
                 static_cast<int>(std::lround(w.beyond * 256.0 / kUnit))};
  taps[2] = 256 - taps[0] - taps[1] - taps[3];
  std::vector<uint8_t> out(kSide * kSide), scratch(kSide);
  for (int band = 0; band < kSide; band += kBand) {
    std::vector<int> cur(kSide + 2, 0), next(kSide + 2, 0);
    bool reverse = false;
    for (int y = std::max(0, band - kPrime); y < band + kBand; ++y, reverse = !reverse)
      DiffuseRow(v, taps, y, reverse, cur, next,
                 y < band ? scratch.data() : out.data() + y * kSide);
  }
  return out;
}

using Complex = std::complex<double>;

void Fft(std::vector<Complex> &a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const Complex step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      Complex w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const Complex u = a[i + k], t = a[i + k + len / 2] * w;
        a[i + k] = u + t;
        a[i + k + len / 2] = u - t;
      }
    }
  }
}

struct Spectrum {
  double lowShare, peak;
};

// The quality benchmark's LF and peak measures (bench/halftone_quality.cpp).
Spectrum Measure(const std::vector<uint8_t> &pattern) {
  double mean = 0;
  for (const uint8_t q : pattern)
    mean += q;
  mean /= static_cast<double>(pattern.size());
  std::vector<Complex> f(pattern.size());
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = pattern[i] - mean;
  std::vector<Complex> line(kSide);
  for (int y = 0; y < kSide; ++y) {
    std::copy(f.begin() + y * kSide, f.begin() + (y + 1) * kSide, line.begin());
    Fft(line);
    std::copy(line.begin(), line.end(), f.begin() + y * kSide);
  }
  for (int x = 0; x < kSide; ++x) {
    for (int y = 0; y < kSide; ++y)
      line[static_cast<size_t>(y)] = f[static_cast<size_t>(y * kSide + x)];
    Fft(line);
    for (int y = 0; y < kSide; ++y)
      f[static_cast<size_t>(y * kSide + x)] = line[static_cast<size_t>(y)];
  }
  const int rings = kSide / 2;
  std::vector<double> sum(rings + 1), most(rings + 1);
  std::vector<int> count(rings + 1);
  double total = 0, low = 0;
  for (int v = 0; v < kSide; ++v)
    for (int u = 0; u < kSide; ++u) {
      if (u == 0 && v == 0)
        continue;
      const double p = std::norm(f[static_cast<size_t>(v * kSide + u)]);
      const double fu = (u <= kSide / 2 ? u : u - kSide) / double(kSide);
      const double fv = (v <= kSide / 2 ? v : v - kSide) / double(kSide);
      const double r = std::sqrt(fu * fu + fv * fv);
      total += p;
      if (r < 1.0 / 8)
        low += p;
      const int ring = static_cast<int>(r * kSide);
      if (ring <= rings && r > 1.0 / 32) {
        sum[static_cast<size_t>(ring)] += p;
        most[static_cast<size_t>(ring)] = std::max(most[static_cast<size_t>(ring)], p);
        ++count[static_cast<size_t>(ring)];
      }
    }
  Spectrum s{total > 0 ? low / total : 0, 0};
  for (int r = 0; r <= rings; ++r)
    if (count[static_cast<size_t>(r)] > 8 && sum[static_cast<size_t>(r)] > 0)
      s.peak = std::max(s.peak, most[static_cast<size_t>(r)] /
                                    (sum[static_cast<size_t>(r)] / count[static_cast<size_t>(r)]));
  return s;
}

} // namespace

int main() {
  std::printf("// Generated by make_diffusion_weights; do not edit.\n"
              "// fraction, ahead, below behind, below, below ahead (twelfths)\n");
  for (const int u : kKeys) {
    Weights best{};
    double bestLow = 2;
    for (int a = 0; a <= kUnit; ++a)
      for (int b = 0; a + b <= kUnit; ++b)
        for (int d = 0; a + b + d <= kUnit; ++d) {
          const Weights w{a, b, kUnit - a - b - d, d};
          if (w.ahead + w.below == 0)
            continue;
          const Spectrum s = Measure(Patch(u, w));
          if (s.peak < kMaxPeak && s.lowShare < bestLow) {
            bestLow = s.lowShare;
            best = w;
          }
        }
    std::printf("{%d, %d, %d, %d, %d},\n", u, best.ahead, best.behind, best.below, best.beyond);
    std::fflush(stdout);
  }
  return 0;
}
