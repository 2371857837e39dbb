// The printer's colour sets by plane count.
#include "engine/plane_layout.h"

namespace inkband::engine {

std::string_view ColorSetOf(int planeCount) {
  switch (planeCount) {
  case 4:
    return "CMYK";
  case 6:
    return "CMYKcm";
  case 7:
    return "CMYKcmR";
  case 8:
    return "CMYKcmRG";
  default:
    return "K";
  }
}

char InkOfPlane(int planeCount, int plane) {
  const std::string_view set = ColorSetOf(planeCount);
  // A count without a set of its own names only K: the other planes stay blank.
  return plane < static_cast<int>(set.size()) ? set[static_cast<size_t>(plane)] : '-';
}

} // namespace inkband::engine
