// The data the built-in separation works from: how the grey part of a colour
// goes to black, how cyan and magenta split between dark and light inks, each
// ink's tone curve and the total ink limit. Changing the rendering of a
// printer's inks means changing these tables, not the separation code.
#pragma once

#include <array>
#include <cstdint>

namespace inkband::render {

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
  // dark ink and lightShare[v] of the light one.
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
// light inks alone up to 96 then handing over to the dark ink, straight tone
// curves, a total ink limit of 300%.
[[nodiscard]] const SeparationTables &DefaultSeparation();

// Scales the inks other than black so that the weighted sum fits limit:
// values[i] for count planes, weights[i] each plane's InkWeightOf (null: all
// 255), black at blackIndex (-1: none). The rule both separations use; with
// all weights 255 it is the plain sum, scaled by (limit - black) / (total - black).
void ApplyInkLimit(int *values, int count, int blackIndex, int limit, const int *weights = nullptr);

} // namespace inkband::render
