// Radix-2 transforms and the ring measures of a pattern's power by frequency.
#include "maskgen/pattern_power.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace inkband::maskgen {

// Turns pixel grids into power by frequency and scores them. StructureOf and EyeFilteredRms both
// copy the pattern into complex numbers and run Fft2, which feeds rows and then columns through
// the one-dimensional Fft; Radius tells them how far a bin lies from zero frequency. StructureOf
// only reads the spectrum, while EyeFilteredRms weights it and transforms it back to pixels. No
// state is kept between calls.
void Fft(std::vector<Complex> &a, bool inverse) {
  const size_t n = a.size();
  // Bit-reversed order lets the passes below work in place. j counts with its carry running down
  // from the top bit: for n = 8 it goes 4, 2, 6, 1, 5, 3, 7.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    // Swapping only when i is the smaller keeps a pair from being swapped back.
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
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
  if (inverse)
    for (Complex &c : a)
      c /= static_cast<double>(n);
}

void Fft2(std::vector<Complex> &grid, int w, int h, bool inverse) {
  std::vector<Complex> line;
  for (int y = 0; y < h; ++y) {
    line.assign(grid.begin() + y * w, grid.begin() + (y + 1) * w);
    Fft(line, inverse);
    std::copy(line.begin(), line.end(), grid.begin() + y * w);
  }
  line.resize(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y)
      line[static_cast<size_t>(y)] = grid[static_cast<size_t>(y * w + x)];
    Fft(line, inverse);
    for (int y = 0; y < h; ++y)
      grid[static_cast<size_t>(y * w + x)] = line[static_cast<size_t>(y)];
  }
}

double Radius(int u, int v, int w, int h) {
  // Bins past the middle stand for negative frequencies: with w = 512, u = 511 gives -1/512 cycle
  // per pixel.
  const double fu = (u <= w / 2 ? u : u - w) / double(w), fv = (v <= h / 2 ? v : v - h) / double(h);
  return std::sqrt(fu * fu + fv * fv);
}

Structure StructureOf(std::span<const double> pattern, int w, int h) {
  const double mean =
      std::accumulate(pattern.begin(), pattern.end(), 0.0) / static_cast<double>(pattern.size());
  std::vector<Complex> f;
  f.reserve(pattern.size());
  for (const double v : pattern)
    f.emplace_back(v - mean);
  Fft2(f, w, h);
  double total = 0, low = 0;
  const int rings = w / 2;
  std::vector<double> ringSum(static_cast<size_t>(rings + 1)),
      ringMax(static_cast<size_t>(rings + 1));
  std::vector<int> ringCount(static_cast<size_t>(rings + 1));
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      if (u == 0 && v == 0)
        continue;
      const double p = std::norm(f[static_cast<size_t>(v * w + u)]);
      const double r = Radius(u, v, w, h);
      total += p;
      if (r < 1.0 / 8)
        low += p;
      // Rings are 1/w cycle per pixel wide. The corners of the spectrum, beyond the last ring,
      // still count in total.
      const int ring = static_cast<int>(r * w);
      if (ring <= rings && r > 1.0 / 32) {
        ringSum[static_cast<size_t>(ring)] += p;
        ringMax[static_cast<size_t>(ring)] = std::max(ringMax[static_cast<size_t>(ring)], p);
        ++ringCount[static_cast<size_t>(ring)];
      }
    }
  Structure s;
  s.lowShare = total > 0 ? low / total : 0;
  // A ring's maximum cannot exceed its bin count times its mean, so a ring of few bins could not
  // show a strong line.
  for (int r = 0; r <= rings; ++r)
    if (ringCount[static_cast<size_t>(r)] > 8 && ringSum[static_cast<size_t>(r)] > 0)
      s.peak = std::max(s.peak,
                        ringMax[static_cast<size_t>(r)] /
                            (ringSum[static_cast<size_t>(r)] / ringCount[static_cast<size_t>(r)]));
  return s;
}

double EyeFilteredRms(std::span<const double> pattern, int w, int h, int dpi) {
  std::vector<Complex> f(pattern.begin(), pattern.end());
  Fft2(f, w, h);
  // At 600 dpi this is about 123.7, so 1/8 cycle per pixel becomes 15.5 cycles per degree and
  // keeps about 5% of its amplitude.
  const double cpdPerCpp = dpi / 25.4 * 300.0 * std::tan(M_PI / 180.0); // cycles/pixel -> /degree
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      f[static_cast<size_t>(v) * static_cast<size_t>(w) + static_cast<size_t>(u)] *=
          std::exp(-Radius(u, v, w, h) * cpdPerCpp / 5.17);
  Fft2(f, w, h, true);
  double sum = 0;
  for (const Complex &c : f)
    sum += c.real() * c.real();
  return std::sqrt(sum / static_cast<double>(f.size()));
}

} // namespace inkband::maskgen
