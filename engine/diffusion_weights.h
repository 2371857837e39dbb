// Banded diffusion's rule for one pixel, chosen by the fraction f (0..254)
// of a level step its coverage asks for beyond its lower level: how its error
// is shared among its neighbours, and how far the blue-noise mask moves its
// rounding point.
//
// The weights are interpolated between key fractions found offline
// (tools/maskgen/make_diffusion_weights: for each key, the grid of weights
// whose flat patch has the least variance below 1/8 cycle per pixel without
// a strong spectral line) and mirrored about the middle: variable
// coefficients after Ostromoukhov (2001). The modulation by the mask (after
// Zhou and Fang, 2003) depends on the distance d of the fraction from the
// nearest level: strong for d <= 4, where dots are so sparse that they
// settle into a lattice; weak up to d = 39, where more clumps the sparse
// dots into low-frequency grain; moderate in the middle, where it breaks the
// textures fixed weights form.
#pragma once

#include <array>
#include <cstdint>

namespace inkband::engine {

// The rule for one fraction. Shares of the error in 1/256: ahead in the
// scan, and on the next row behind, below and ahead; they sum to 256. The
// modulation s moves the rounding point by (t - 127) s / 256 of 1/255 level
// for mask threshold t.
struct DiffusionStep {
  int16_t ahead, belowBehind, below, belowAhead;
  int16_t modulation;
};

inline constexpr int kDiffusionFractions = 255;

// Indexed by fraction, 0 to 254.
[[nodiscard]] const std::array<DiffusionStep, kDiffusionFractions> &DiffusionRule();

// FNV-1a of the table's five numbers per fraction, in fraction order.
[[nodiscard]] uint64_t DiffusionRuleChecksum();

} // namespace inkband::engine
