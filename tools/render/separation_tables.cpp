// The built-in rendering's separation tables.
#include "render/separation_tables.h"

#include <cstddef>

namespace inkband::render {
namespace {

// Coverage up to this is laid in light ink alone.
constexpr int kLightInkTop = 96;

// Up to kLightInkTop the light share climbs to 255 while the dark one stays 0; beyond it the two
// sum to 255. So 48 gives light 127, 96 gives light 255, and 97 gives dark 1 with light 254.
SeparationTables MakeDefault() {
  SeparationTables t;
  for (int v = 0; v < 256; ++v) {
    const auto i = static_cast<size_t>(v);
    t.blackGeneration[i] = static_cast<uint8_t>(v);
    const int dark = v <= kLightInkTop ? 0 : (v - kLightInkTop) * 255 / (255 - kLightInkTop);
    t.darkShare[i] = static_cast<uint8_t>(dark);
    t.lightShare[i] = static_cast<uint8_t>(v <= kLightInkTop ? v * 255 / kLightInkTop : 255 - dark);
    for (ToneTable &curve : t.toneCurve)
      curve[i] = static_cast<uint8_t>(v);
  }
  return t;
}

} // namespace

const SeparationTables &DefaultSeparation() {
  static const SeparationTables tables = MakeDefault();
  return tables;
}

void ApplyInkLimit(int *values, int count, int blackIndex, int limit, const int *weights) {
  // In 1/255 of an ink: the weighted sum is exact in integers, and with every
  // weight 255 the quotients are those of the plain sum.
  int total = 0;
  for (int i = 0; i < count; ++i)
    total += values[i] * (weights ? weights[i] : 255);
  if (total <= limit * 255)
    return;
  const int black = blackIndex >= 0 ? values[blackIndex] * 255 : 0;
  const int room = limit * 255 > black ? limit * 255 - black : 0;
  const int others = total - black;
  if (others == 0)
    return; // black alone: it is never scaled
  for (int i = 0; i < count; ++i)
    if (i != blackIndex)
      values[i] = values[i] * room / others;
}

} // namespace inkband::render
