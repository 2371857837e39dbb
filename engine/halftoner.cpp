// The method's halftoner, and where each ink meets the mask.
#include "engine/halftoner.h"

namespace inkband::engine {
namespace {

struct MaskPlace {
  bool inverted;
  int dx, dy;
};

// Where each ink meets the mask: hues at offsets far apart, so their dots
// overlap no more than chance has them; each light ink on the inverse of its
// dark ink's mask at the same place, so light and dark dots keep apart.
MaskPlace MaskPlaceOf(char ink) {
  switch (ink) {
  case 'C':
    return {false, 0, 0};
  case 'c':
    return {true, 0, 0};
  case 'M':
    return {false, 61, 29};
  case 'm':
    return {true, 61, 29};
  case 'Y':
    return {false, 29, 93};
  case 'R':
    return {false, 45, 109};
  case 'G':
    return {false, 109, 45};
  default: // K
    return {false, 93, 61};
  }
}

} // namespace

void Halftoner::PrimePageBand(int, const uint8_t *, size_t, int, int) {}

void Halftoner::PassOverRows(int, int, int) {}

std::vector<PlaneMask> PlaneMasksOf(const PlaneLayout &layout) {
  std::vector<PlaneMask> masks;
  for (const PlaneSpec &plane : layout.planes) {
    const MaskPlace place = MaskPlaceOf(plane.ink);
    masks.push_back(
        {place.inverted ? &InvertedBlueNoiseMask() : &BlueNoiseMask(), place.dx, place.dy});
  }
  return masks;
}

std::unique_ptr<Halftoner> MakeHalftoner(HalftoneMethod method, const HalftoneJob &job) {
  switch (method) {
  case HalftoneMethod::BlueNoise:
    return MakeMaskHalftoner(job);
  case HalftoneMethod::ErrorDiffusion:
    return MakeErrorDiffusionHalftoner(job);
  case HalftoneMethod::BandedDiffusion:
    return MakeBandedDiffusionHalftoner(job);
  case HalftoneMethod::RasterDiffusion:
    break;
  }
  return MakeRasterDiffusionHalftoner(job);
}

} // namespace inkband::engine
