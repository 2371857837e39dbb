// Colour to ink coverage, pixel by pixel, without colour management.
#include "render/ink_separation.h"

#include <algorithm>

namespace inkband::render {
namespace {

// Turns a row of page pixels into one coverage row per ink, each pixel on its own. InksOf gives
// the cyan, magenta, yellow and black amounts; SeparateRow then moves shared parts into red and
// green, splits cyan and magenta between dark and light ink, and writes the rows in the order of
// the letters in inks.
struct Inks {
  int c, m, y, k;
};

// Light value of a pixel (0 black .. 255 white), for a black-only job.
int LumaOf(const uint8_t *px, ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return px[0];
  case ColorModel::Rgb:
    // The weights add up to 256, so white stays exactly 255 after the shift.
    return (px[0] * 77 + px[1] * 150 + px[2] * 29) >> 8;
  case ColorModel::Cmyk: {
    const int w = 255 - px[3];
    const int r = (255 - px[0]) * w / 255, g = (255 - px[1]) * w / 255, b = (255 - px[2]) * w / 255;
    return (r * 77 + g * 150 + b * 29) >> 8;
  }
  }
  return 255;
}

Inks InksOf(const uint8_t *px, ColorModel model) {
  switch (model) {
  case ColorModel::Gray:
    return {0, 0, 0, 255 - px[0]};
  case ColorModel::Rgb: {
    const int c = 255 - px[0], m = 255 - px[1], y = 255 - px[2];
    // For example, RGB 200, 100, 50 has complements 55, 155, 205 and becomes cyan 0, magenta 100,
    // yellow 150, black 55.
    const int k = std::min({c, m, y}); // full gray-component replacement
    return {c - k, m - k, y - k, k};
  }
  case ColorModel::Cmyk:
    return {px[0], px[1], px[2], px[3]};
  }
  return {0, 0, 0, 0};
}

// Low tones in light ink alone; above kLightInkTop the dark ink takes over
// while the light ink fades out.
int DarkShare(int v) {
  // At 96 this gives 0 and LightShare 255; at 176 they give 128 and 127; at 255 they give 255 and
  // 0.
  return v <= kLightInkTop ? 0 : (v - kLightInkTop) * 255 / (255 - kLightInkTop);
}
int LightShare(int v) { return v <= kLightInkTop ? v * 255 / kLightInkTop : 255 - DarkShare(v); }

} // namespace

void SeparateRow(const uint8_t *row, int width, ColorModel model, std::string_view inks,
                 std::span<uint8_t *const> coverage) {
  const bool hasRed = inks.find('R') != std::string_view::npos;
  const bool hasGreen = inks.find('G') != std::string_view::npos;
  const bool hasLight =
      inks.find('c') != std::string_view::npos || inks.find('m') != std::string_view::npos;
  // Without cyan, magenta and yellow inks, colours must reach the black ink through their
  // lightness or they would be lost.
  const bool blackOnly = inks.find_first_of("CMY") == std::string_view::npos;
  const int channels = ChannelsOf(model);

  for (int x = 0; x < width; ++x) {
    const uint8_t *px = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
    Inks v = InksOf(px, model);
    int red = 0, green = 0;
    if (blackOnly)
      v = {0, 0, 0, 255 - LumaOf(px, model)};
    // Red goes first and green gets only the yellow left over: cyan 80, magenta 60, yellow 100
    // give red 60, then green 40, leaving cyan 40.
    if (hasRed) {
      red = std::min(v.m, v.y);
      v.m -= red;
      v.y -= red;
    }
    if (hasGreen) {
      green = std::min(v.c, v.y);
      v.c -= green;
      v.y -= green;
    }
    for (size_t i = 0; i < inks.size() && i < coverage.size(); ++i) {
      int out = 0;
      switch (inks[i]) {
      case 'C':
        out = hasLight ? DarkShare(v.c) : v.c;
        break;
      case 'M':
        out = hasLight ? DarkShare(v.m) : v.m;
        break;
      case 'Y':
        out = v.y;
        break;
      case 'K':
        out = v.k;
        break;
      case 'c':
        out = LightShare(v.c);
        break;
      case 'm':
        out = LightShare(v.m);
        break;
      case 'R':
        out = red;
        break;
      case 'G':
        out = green;
        break;
      default:
        break;
      }
      coverage[i][x] = static_cast<uint8_t>(out);
    }
  }
}

} // namespace inkband::render
