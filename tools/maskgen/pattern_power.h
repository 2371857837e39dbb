// Power of halftone patterns by frequency: the Fourier transform and the structure
// measures the quality benchmark reports (bench/halftone_quality.cpp) and
// the diffusion weights' generator optimises. Offline tools only.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace inkband::maskgen {

using Complex = std::complex<double>;

// In place; a.size() a power of two. The inverse is scaled by 1/n.
void Fft(std::vector<Complex> &a, bool inverse = false);
// In place, rows then columns of a w x h grid (both powers of two).
void Fft2(std::vector<Complex> &grid, int w, int h, bool inverse = false);
// Frequency of bin (u, v) of a w x h transform, in cycles per pixel.
[[nodiscard]] double Radius(int u, int v, int w, int h);

struct Structure {
  double lowShare = 0; // of the variance, below 1/8 cycle per pixel
  double peak = 0;     // strongest line above 1/32 cycle per pixel over its ring's mean
};
// The measures of a w x h pattern of ink amounts.
[[nodiscard]] Structure StructureOf(std::span<const double> pattern, int w, int h);

// The RMS of a w x h pattern (an ink error: halftone minus target) seen
// through an eye filter at a reading distance of 300 mm at dpi: Nasanen's
// exp(-f / 5.17 cycles per degree).
[[nodiscard]] double EyeFilteredRms(std::span<const double> pattern, int w, int h, int dpi);

} // namespace inkband::maskgen
