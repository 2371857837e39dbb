// The data the built-in separation works from: how the grey part of a colour
// goes to black, how cyan and magenta split between dark and light inks, each
// ink's tone curve and the total ink limit. Changing the rendering of a
// printer's inks means changing these tables, not the separation code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace inkband::engine {

// Inks by index: C M Y K c m R G (c, m: light cyan, light magenta).
inline constexpr int kInkCount = 8;
inline constexpr char kInkLetters[kInkCount + 1] = "CMYKcmRG";
// The index of an ink letter, or -1 for a plane without ink.
[[nodiscard]] constexpr int InkIndexOf(char ink) {
  for (int i = 0; i < kInkCount; ++i)
    if (kInkLetters[i] == ink)
      return i;
  return -1;
}

using ToneTable = std::array<uint8_t, 256>;

// How dark a light ink laid in full is, in its dark ink's amounts: the
// built-in separation lays light ink alone up to this amount of the dark one.
inline constexpr int kLightInkDensity = 96;

// Where the light ink hands over to the dark one, as data: the dark ink's
// coverage at amounts of the hue (both 0 .. 255 of the dark ink), joined by
// straight lines; the light ink lays the rest of the amount at its density.
// The dark ink's first dots come at 74, while the light ink covers 76%, and
// rise slowly while the light ink still rises to 98% (at 108), so they fall
// among the light ink's own texture, not on a flat, full light ink; from 128
// the light ink gives way, the two overlapping by at most 4% of the paper,
// up to full dark ink. Each point keeps the light ink within full coverage
// (amount - dark <= kLightInkDensity), and the lines steepen from each to
// the next (the dark ink is the highest of them, which vector lanes take).
struct HandOverPoint {
  int amount;
  int dark;
};
inline constexpr HandOverPoint kLightDarkHandOver[] = {
    {0, 0}, {72, 0}, {108, 14}, {128, 46}, {255, 255}};

// The hand-over in whole coverage steps, as the separations and their vector
// path compute it: the dark ink the highest of the lines of
// kLightDarkHandOver, each round(v * slope / 512) + offset (the slope in
// 1/512 of a step, so 16-bit lanes compute it exactly; each line exact at
// both of its ends), and the light ink the rest of the amount at its
// density, rounded: light = round((v - dark) * 255 / kLightInkDensity). Each
// amount is laid within 0.19 of a step, paper white and full ink exactly.
struct HandOverLine {
  int from;     // the first amount on the line
  int slope512; // dark-ink steps per 512 amount steps
  int offset;
};
inline constexpr size_t kHandOverLineCount = std::size(kLightDarkHandOver) - 1;
[[nodiscard]] constexpr std::array<HandOverLine, kHandOverLineCount>
HandOverLinesOf(const HandOverPoint (&points)[kHandOverLineCount + 1]) {
  std::array<HandOverLine, kHandOverLineCount> lines{};
  for (size_t i = 0; i < kHandOverLineCount; ++i) {
    const HandOverPoint a = points[i], b = points[i + 1];
    const int ideal = (b.dark - a.dark) * 512 / (b.amount - a.amount);
    // Of the slopes near the line's, the nearest that meets both its ends.
    int slope = ideal, best = -1;
    for (int s = ideal - 6; s <= ideal + 6; ++s) {
      const int offset = a.dark - ((a.amount * s + 256) >> 9);
      if (s >= 0 && ((b.amount * s + 256) >> 9) + offset == b.dark &&
          (best < 0 || (s > ideal ? s - ideal : ideal - s) < best))
        slope = s, best = s > ideal ? s - ideal : ideal - s;
    }
    lines[i] = {a.amount, slope, a.dark - ((a.amount * slope + 256) >> 9)};
  }
  return lines;
}
inline constexpr std::array<HandOverLine, kHandOverLineCount> kHandOverLines =
    HandOverLinesOf(kLightDarkHandOver);
[[nodiscard]] constexpr int HandOverDark(int v) {
  int dark = 0;
  for (const HandOverLine &line : kHandOverLines) {
    const int on = ((v * line.slope512 + 256) >> 9) + line.offset;
    dark = on > dark ? on : dark;
  }
  return dark;
}
// 255 / kLightInkDensity is 85 / 32.
static_assert(85 * kLightInkDensity == 32 * 255);
[[nodiscard]] constexpr int HandOverLight(int v, int dark) { return ((v - dark) * 85 + 16) >> 5; }

// What one full plane of an ink lays, in dark-ink amounts (255 one full ink):
// the weight the total ink limit gives the plane. A light ink lays its
// density, so a hue split into dark and light ink counts what it asked for.
[[nodiscard]] constexpr int InkWeightOf(char ink) {
  return ink == 'c' || ink == 'm' ? kLightInkDensity : 255;
}

struct SeparationTables {
  // Black laid for the grey part g = min(c, m, y) of a colour; cyan, magenta
  // and yellow each give up as much as black takes. Identity: all grey in
  // black (neutral greys print in black alone, so they stay neutral).
  ToneTable blackGeneration{};
  // With light inks, cyan (magenta) of amount v becomes darkShare[v] of the
  // dark ink and lightShare[v] of the light one. Default: HandOverDark and
  // HandOverLight.
  ToneTable darkShare{};
  ToneTable lightShare{};
  // Per ink (kInkLetters order): the coverage laid for the amount asked.
  std::array<ToneTable, kInkCount> toneCurve{};
  // Largest sum of all planes' coverage at one pixel, each weighted by
  // InkWeightOf (255 = one full ink); above it every ink but black is scaled
  // down to fit what black leaves.
  int totalInkLimit = 3 * 255;
};

// Light value of an RGB pixel, 0 black .. 255 white: what a black-only job lays.
[[nodiscard]] constexpr int LumaOf(int r, int g, int b) { return (r * 77 + g * 150 + b * 29) >> 8; }

// The tables of the built-in rendering: full grey-component replacement,
// light inks handing over to the dark ones by kLightDarkHandOver, straight
// tone curves, a total ink limit of 300%.
[[nodiscard]] const SeparationTables &DefaultSeparation();

// Scales the inks other than black so that the weighted sum fits limit:
// values[i] for count planes, weights[i] each plane's InkWeightOf (null: all
// 255), black at blackIndex (-1: none). The rule both separations use; with
// all weights 255 it is the plain sum, scaled by (limit - black) / (total - black).
void ApplyInkLimit(int *values, int count, int blackIndex, int limit, const int *weights = nullptr);

} // namespace inkband::engine
