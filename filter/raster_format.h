// The CUPS raster formats the filter takes, and their rows turned into the
// samples the host renderer works on (engine::ColorModel).
//
// Accepted, each in chunked order (single-colour rasters in any order):
//   CUPS_CSPACE_CMYK  8 bits  ink amounts, 0 no ink          -> Cmyk
//   CUPS_CSPACE_K     8 bits  ink amount, 0 no ink           -> Gray (inverted)
//   CUPS_CSPACE_K     1 bit   1 is ink                       -> Gray (0 or 255)
//   CUPS_CSPACE_W/SW  8 bits  light, 0 black                 -> Gray
//   CUPS_CSPACE_RGB/SRGB/ADOBERGB 8 bits light, 0 black      -> Rgb
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/page_image.h"

namespace inkband::filter {

// How a raster line is laid out.
enum class RasterLayout {
  Cmyk8,  // four ink amounts per pixel
  Black8, // one ink amount per pixel
  Black1, // one bit per pixel, most significant bit first, 1 is ink
  Gray8,  // one light value per pixel
  Rgb8,   // three light values per pixel
};

struct RasterFormat {
  RasterLayout layout = RasterLayout::Gray8;
  engine::ColorModel model = engine::ColorModel::Gray; // what ConvertRow gives
  int width = 0;                                       // pixels per line
  int height = 0;                                      // lines of the page
  size_t bytesPerLine = 0; // raster bytes of one line, as cupsRasterReadPixels delivers them
  std::string name;        // "CMYK 8-bit", "K 1-bit", ...
};

// Checks a page header: a colour space and depth from the list above, a
// non-empty page, and a line length that agrees with width and depth.
// False with *error set otherwise.
[[nodiscard]] bool RasterFormatOf(const cups_page_header2_t &header, RasterFormat *format,
                                  std::string *error);

// One raster line (format.bytesPerLine bytes) to width * ChannelsOf(model)
// samples in out; in may be out for the eight-bit layouts.
void ConvertRow(const RasterFormat &format, const uint8_t *in, uint8_t *out);

} // namespace inkband::filter
