// Page header checks and raster rows to renderer samples.
#include "raster_format.h"

#include <cstring>

#include "host/job_options.h"

namespace inkband::filter {

namespace {

// The module takes line widths as signed 16-bit pixel counts.
constexpr unsigned kWidestRaster = 32767;

// Takes a plain number because the header may hold a value outside the enum; such a value is named
// by its number in the messages.
std::string SpaceName(unsigned space) {
  switch (space) {
  case CUPS_CSPACE_W:
    return "W";
  case CUPS_CSPACE_RGB:
    return "RGB";
  case CUPS_CSPACE_K:
    return "K";
  case CUPS_CSPACE_CMYK:
    return "CMYK";
  case CUPS_CSPACE_SW:
    return "sGray";
  case CUPS_CSPACE_SRGB:
    return "sRGB";
  case CUPS_CSPACE_ADOBERGB:
    return "AdobeRGB";
  default:
    return "colour space " + std::to_string(space);
  }
}

// The samples' layout and colour model for the colour space at the bit
// depth, and their channels; false for a format the filter does not take.
bool SampleLayoutOf(uint32_t space, unsigned bits, RasterFormat *f, int *channels) {
  *channels = 1;
  if (space == CUPS_CSPACE_CMYK && bits == 8) {
    f->layout = RasterLayout::Cmyk8;
    f->model = engine::ColorModel::Cmyk;
    *channels = 4;
  } else if (space == CUPS_CSPACE_K && bits == 8) {
    f->layout = RasterLayout::Black8;
  } else if (space == CUPS_CSPACE_K && bits == 1) {
    f->layout = RasterLayout::Black1;
  } else if ((space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) && bits == 8) {
    f->layout = RasterLayout::Gray8;
  } else if ((space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ||
              space == CUPS_CSPACE_ADOBERGB) &&
             bits == 8) {
    f->layout = RasterLayout::Rgb8;
    f->model = engine::ColorModel::Rgb;
    *channels = 3;
  } else {
    return false;
  }
  return true;
}

// The colour order: one the raster may have, chunked for pixels of several
// channels.
bool CheckColourOrder(uint32_t order, int channels, const std::string &name, std::string *error) {
  if (order > CUPS_ORDER_PLANAR) {
    *error = "unknown colour order " + std::to_string(order) + " for " + name;
    return false;
  }
  if (channels > 1 && order != CUPS_ORDER_CHUNKED) {
    *error = "unsupported colour order " + std::to_string(order) + " for " + name +
             " (pixels must be chunked)";
    return false;
  }
  return true;
}

// The page's size within what the printer takes and its line length that
// of its pixels; *bytesPerLine: that length.
bool CheckPageSize(const cups_page_header2_t &header, unsigned bitsPerPixel,
                   const std::string &name, size_t *bytesPerLine, std::string *error) {
  if (header.cupsWidth == 0 || header.cupsHeight == 0) {
    *error = "empty page (" + std::to_string(header.cupsWidth) + " x " +
             std::to_string(header.cupsHeight) + " pixels)";
    return false;
  }
  if (header.cupsWidth > kWidestRaster ||
      header.cupsHeight > static_cast<unsigned>(host::kMaxPageLines)) {
    *error = "page of " + std::to_string(header.cupsWidth) + " x " +
             std::to_string(header.cupsHeight) + " pixels is larger than the printer takes (" +
             std::to_string(kWidestRaster) + " pixels per line, " +
             std::to_string(host::kMaxPageLines) + " lines)";
    return false;
  }
  const size_t expected = (static_cast<size_t>(header.cupsWidth) * bitsPerPixel + 7) / 8;
  if (header.cupsBytesPerLine != expected) {
    *error = "line length " + std::to_string(header.cupsBytesPerLine) + " bytes for " +
             std::to_string(header.cupsWidth) + " pixels of " + name + " (expected " +
             std::to_string(expected) + ")";
    return false;
  }
  *bytesPerLine = expected;
  return true;
}

} // namespace

bool RasterFormatOf(const cups_page_header2_t &header, RasterFormat *format, std::string *error) {
  // The colour space and order come from the raster as 32-bit words that
  // may hold any value; read as libcups's enum types, a value outside them
  // would be undefined, so they are read as the words they are.
  static_assert(sizeof header.cupsColorSpace == sizeof(uint32_t));
  static_assert(sizeof header.cupsColorOrder == sizeof(uint32_t));
  uint32_t space = 0, order = 0;
  std::memcpy(&space, &header.cupsColorSpace, sizeof space);
  std::memcpy(&order, &header.cupsColorOrder, sizeof order);
  const unsigned bits = header.cupsBitsPerColor;
  const std::string name = SpaceName(space) + " " + std::to_string(bits) + "-bit";

  RasterFormat f;
  int channels = 1;
  if (!SampleLayoutOf(space, bits, &f, &channels)) {
    *error = "unsupported raster format " + name +
             " (takes CMYK, K, W, sGray, RGB, sRGB, AdobeRGB at 8 bits and K at 1 bit)";
    return false;
  }
  if (!CheckColourOrder(order, channels, name, error))
    return false;
  const unsigned bitsPerPixel = bits * static_cast<unsigned>(channels);
  if (header.cupsBitsPerPixel != bitsPerPixel) {
    *error = name + " raster with " + std::to_string(header.cupsBitsPerPixel) +
             " bits per pixel instead of " + std::to_string(bitsPerPixel);
    return false;
  }
  if (!CheckPageSize(header, bitsPerPixel, name, &f.bytesPerLine, error))
    return false;
  f.width = static_cast<int>(header.cupsWidth);
  f.height = static_cast<int>(header.cupsHeight);
  f.name = name;
  *format = std::move(f);
  return true;
}

void ConvertRow(const RasterFormat &format, const uint8_t *in, uint8_t *out) {
  const size_t width = static_cast<size_t>(format.width);
  switch (format.layout) {
  case RasterLayout::Cmyk8:
  case RasterLayout::Gray8:
  case RasterLayout::Rgb8:
    if (in != out)
      std::memcpy(out, in, width * static_cast<size_t>(engine::ChannelsOf(format.model)));
    break;
  case RasterLayout::Black8:
    for (size_t x = 0; x < width; ++x)
      out[x] = static_cast<uint8_t>(255 - in[x]);
    break;
  case RasterLayout::Black1:
    for (size_t x = 0; x < width; ++x)
      out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    break;
  }
}

} // namespace inkband::filter
