// The built-in rendering's separation tables.
#include "engine/separation_tables.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>

namespace inkband::engine {
namespace {

constexpr bool PointsKeepTheLightInkWithinFullCoverage() {
  for (size_t i = 0; i + 1 < std::size(kLightDarkHandOver); ++i) {
    const HandOverPoint a = kLightDarkHandOver[i], b = kLightDarkHandOver[i + 1];
    if (b.amount <= a.amount || b.dark < a.dark || a.amount - a.dark > kLightInkDensity)
      return false;
    // Each line steeper than the one before: the curve is the highest line.
    if (i > 0) {
      const HandOverPoint z = kLightDarkHandOver[i - 1];
      if ((b.dark - a.dark) * (a.amount - z.amount) < (a.dark - z.dark) * (b.amount - a.amount))
        return false;
    }
  }
  const HandOverPoint first = kLightDarkHandOver[0], last = std::end(kLightDarkHandOver)[-1];
  return first.amount == 0 && first.dark == 0 && last.amount == 255 && last.dark == 255;
}
static_assert(
    PointsKeepTheLightInkWithinFullCoverage(),
    "kLightDarkHandOver: light ink past full coverage, or a line less steep than the one before");

// Every amount laid within 0.19 of a step (half a light step), both inks
// within full coverage, the dark ink never falling back and its first dots
// while the light ink is below full coverage; paper white and full ink exact.
constexpr bool HandOverLaysEachAmount() {
  int firstDark = -1;
  for (int v = 0; v < 256; ++v) {
    const int dark = HandOverDark(v), light = HandOverLight(v, dark);
    if (dark < 0 || dark > 255 || light < 0 || light > 255)
      return false;
    // std::abs is constexpr only from C++23.
    const int laid = 255 * dark + kLightInkDensity * light - 255 * v;
    if ((laid < 0 ? -laid : laid) > kLightInkDensity / 2)
      return false;
    if (v > 0 && dark < HandOverDark(v - 1))
      return false;
    if (dark > 0 && firstDark < 0)
      firstDark = v;
  }
  return firstDark > 0 && HandOverLight(firstDark, HandOverDark(firstDark)) < 255 &&
         HandOverDark(0) == 0 && HandOverLight(0, 0) == 0 && HandOverDark(255) == 255 &&
         HandOverLight(255, 255) == 0;
}
static_assert(HandOverLaysEachAmount());

SeparationTables MakeDefault() {
  SeparationTables t;
  for (int v = 0; v < 256; ++v) {
    const auto i = static_cast<size_t>(v);
    t.blackGeneration[i] = static_cast<uint8_t>(v);
    t.darkShare[i] = static_cast<uint8_t>(HandOverDark(v));
    t.lightShare[i] = static_cast<uint8_t>(HandOverLight(v, HandOverDark(v)));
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

} // namespace inkband::engine
