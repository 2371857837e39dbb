// Simulated inks over white, and gray pictures of single planes.
#include "engine/ink_preview.h"

#include <algorithm>

namespace inkband::engine {

// Ink is modelled as a filter: each plane's letter gives a colour, that colour and the level count
// give a table of what each channel lets through, and every inked pixel multiplies the RGB beneath
// it by its table entry. CompositeInkRow does this for one row and CompositeInks for whole planes,
// by the same arithmetic written out twice, so the two must change together to keep agreeing.
// PlaneToGray uses no ink colour and maps levels straight to gray.
std::array<uint8_t, 3> InkColorOf(char ink) {
  switch (ink) {
  case 'C':
    return {0, 160, 230};
  case 'M':
    return {230, 0, 130};
  case 'Y':
    return {255, 235, 0};
  case 'K':
    return {20, 20, 20};
  case 'c':
    return {150, 215, 245};
  case 'm':
    return {245, 160, 205};
  case 'R':
    return {220, 30, 35};
  case 'G':
    return {0, 160, 80};
  // White passes every channel in full, so a plane with any other letter leaves the picture
  // unchanged.
  default:
    return {255, 255, 255};
  }
}

namespace {

// Per level, what share of each channel passes the ink: 255 at level 0.
void PassTable(char inkLetter, int levelCount, int pass[16][3]) {
  const std::array<uint8_t, 3> ink = InkColorOf(inkLetter);
  // At least 1, since it divides below.
  const int top = levelCount > 1 ? levelCount - 1 : 1;
  for (int v = 0; v < 16; ++v)
    for (int ch = 0; ch < 3; ++ch) {
      // Levels past the top count as full ink. With 4 levels, a channel of 0 passes 255, 170, 85,
      // 0, and 0 from there on.
      const int level = v > top ? top : v;
      pass[v][ch] = 255 - (255 - ink[static_cast<size_t>(ch)]) * level / top;
    }
}

} // namespace

void CompositeInkRow(std::span<const uint8_t *const> rows, std::span<const PlaneSpec> planes,
                     int width, int bitsPerPixel, uint8_t *rgb) {
  std::fill(rgb, rgb + static_cast<size_t>(width) * 3, uint8_t{255});
  for (size_t p = 0; p < rows.size() && p < planes.size(); ++p) {
    if (!rows[p])
      continue;
    int pass[16][3];
    PassTable(planes[p].ink, planes[p].levelCount, pass);
    for (int x = 0; x < width; ++x) {
      // The mask keeps the index inside the 16 table entries.
      const int v = LevelAt(rows[p], x, bitsPerPixel) & 15;
      if (v == 0)
        continue;
      // Full C then full Y gives green 160 * 235 / 255 = 147, rounded down at each plane.
      for (int ch = 0; ch < 3; ++ch)
        rgb[3 * x + ch] = static_cast<uint8_t>(rgb[3 * x + ch] * pass[v][ch] / 255);
    }
  }
}

PageImage CompositeInks(std::span<const PlaneRaster> planes) {
  if (planes.empty())
    return {};
  // The first plane sets the page size; larger planes are cropped to it, smaller ones leave white.
  PageImage page = MakeBlankPage(planes[0].width, planes[0].height, ColorModel::Rgb);
  // Per plane and level, what share of each channel passes: 255 at level 0.
  for (const PlaneRaster &plane : planes) {
    const std::array<uint8_t, 3> ink = InkColorOf(plane.ink);
    const int top = plane.levelCount > 1 ? plane.levelCount - 1 : 1;
    // Built per plane, as level counts may differ.
    int pass[16][3];
    for (int v = 0; v < 16; ++v)
      for (int ch = 0; ch < 3; ++ch) {
        const int level = v > top ? top : v;
        pass[v][ch] = 255 - (255 - ink[static_cast<size_t>(ch)]) * level / top;
      }
    for (int y = 0; y < page.height && y < plane.height; ++y) {
      uint8_t *out = page.Row(y);
      const uint8_t *row = plane.Row(y);
      for (int x = 0; x < page.width && x < plane.width; ++x) {
        const int v = LevelAt(row, x, plane.bitsPerPixel) & 15;
        if (v == 0)
          continue;
        for (int ch = 0; ch < 3; ++ch)
          out[3 * x + ch] = static_cast<uint8_t>(out[3 * x + ch] * pass[v][ch] / 255);
      }
    }
  }
  return page;
}

PageImage PlaneToGray(const PlaneRaster &plane) {
  PageImage page = MakeBlankPage(plane.width, plane.height, ColorModel::Gray);
  const int top = plane.levelCount > 1 ? plane.levelCount - 1 : 1;
  for (int y = 0; y < plane.height; ++y) {
    uint8_t *out = page.Row(y);
    const uint8_t *row = plane.Row(y);
    for (int x = 0; x < plane.width; ++x) {
      const int v = LevelAt(row, x, plane.bitsPerPixel);
      // Levels above the plane's top (a faulty stream) show as black.
      out[x] = static_cast<uint8_t>(v >= top ? 0 : 255 - v * 255 / top);
    }
  }
  return page;
}

} // namespace inkband::engine
