// TIFF through libtiff. Separated (CMYK) images are read sample by sample
// and stay CMYK; every other kind goes through libtiff's RGBA reader, which
// handles gray, palette, RGB, YCbCr and the bit depths, and is then composed
// over white (its alpha comes premultiplied).
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "render/image_read.h"

namespace inkband::render {
namespace {

char g_message[256];

// Keeps the latest error only, cut to 255 characters, for the readers to append to theirs.
void KeepMessage(const char *, const char *fmt, va_list ap) {
  std::vsnprintf(g_message, sizeof g_message, fmt, ap);
}

struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};

// Needs page->width and page->height already set, as ReadTiff does. Samples past the fourth, such
// as alpha, are dropped.
bool ReadSeparated(TIFF *tif, const std::string &path, PageImage *page, std::string *error) {
  uint16_t bits = 8, samples = 4, config = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (inkset != INKSET_CMYK || samples < 4 || (bits != 8 && bits != 16)) {
    *error = path + ": separated TIFF must be CMYK with 8 or 16 bits a sample (has " +
             std::to_string(samples) + " samples of " + std::to_string(bits) + " bits)";
    return false;
  }
  page->model = ColorModel::Cmyk;
  page->samples.assign(page->RowBytes() * static_cast<size_t>(page->height), 0);
  // For separate planes libtiff gives the size of one plane's row: 100 pixels of 16 bits take 200
  // bytes there, but 800 with four samples interleaved.
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
  const int bytes = bits / 8;
  const int planes = config == PLANARCONFIG_CONTIG ? 1 : 4;
  // Planes go outermost so that rows are read in sequence within each plane, as compressed data
  // needs; interleaved files make a single pass.
  for (int plane = 0; plane < planes; ++plane)
    for (int y = 0; y < page->height; ++y) {
      if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y),
                           static_cast<uint16_t>(plane)) < 0) {
        *error = path + ": bad TIFF: " + g_message;
        return false;
      }
      uint8_t *out = page->Row(y);
      for (int x = 0; x < page->width; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          // A pass over one plane fills only its own channel and leaves what earlier passes wrote.
          if (planes == 4 && ch != plane)
            continue;
          // Pixel 10, channel 2 of a five-sample interleaved file is sample 52; in a separate
          // plane it is sample 10.
          const size_t index =
              planes == 1 ? static_cast<size_t>(x) * samples + ch : static_cast<size_t>(x);
          // 16-bit samples come in host order: keep the high byte.
          uint16_t wide = 0;
          if (bytes == 2)
            std::memcpy(&wide, line.data() + 2 * index, 2);
          out[4 * x + ch] = bytes == 1 ? line[index] : static_cast<uint8_t>(wide >> 8);
        }
    }
  return true;
}

// Gray images keep one channel, decided by the photometric tag; the rest become RGB.
bool ReadViaRgba(TIFF *tif, const std::string &path, PageImage *page, std::string *error) {
  uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const size_t count = static_cast<size_t>(page->width) * static_cast<size_t>(page->height);
  std::vector<uint32_t> rgba(count);
  // Top-left orientation makes the pixels arrive in the page's own row order. The final 0 lets
  // libtiff carry on past decoding errors, so success does not prove that every pixel was read.
  if (!TIFFReadRGBAImageOriented(tif, static_cast<uint32_t>(page->width),
                                 static_cast<uint32_t>(page->height), rgba.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    *error = path + ": bad TIFF: " + g_message;
    return false;
  }
  page->model = gray ? ColorModel::Gray : ColorModel::Rgb;
  page->samples.assign(page->RowBytes() * static_cast<size_t>(page->height), 0);
  uint8_t *out = page->samples.data();
  for (const uint32_t px : rgba) {
    // Premultiplied colour over white is the colour plus 255 minus alpha: red 100 at alpha 128
    // gives 100 + 127 = 227. Sums are capped at 255 for files whose colour exceeds their alpha.
    const unsigned cover = 255 - TIFFGetA(px);
    const unsigned r = TIFFGetR(px) + cover, g = TIFFGetG(px) + cover, b = TIFFGetB(px) + cover;
    // The reader gives gray pixels equal red, green and blue, so red alone is enough.
    if (gray) {
      *out++ = static_cast<uint8_t>(r > 255 ? 255 : r);
    } else {
      *out++ = static_cast<uint8_t>(r > 255 ? 255 : r);
      *out++ = static_cast<uint8_t>(g > 255 ? 255 : g);
      *out++ = static_cast<uint8_t>(b > 255 ? 255 : b);
    }
  }
  return true;
}

} // namespace

// On failure *error is set and the page may be partly filled. The handlers set here apply to
// libtiff across the whole process.
bool ReadTiff(const std::string &path, PageImage *page, std::string *error) {
  TIFFSetErrorHandler(KeepMessage);
  TIFFSetWarningHandler(nullptr);
  // Keeps an earlier file's message out of this one's error.
  g_message[0] = '\0';
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) {
    *error = path + ": bad TIFF: " + g_message;
    return false;
  }
  // A missing size tag leaves 0, which the range check below rejects.
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    *error = path + ": TIFF size " + std::to_string(width) + "x" + std::to_string(height) +
             " is not supported";
    return false;
  }
  page->width = static_cast<int>(width);
  page->height = static_cast<int>(height);
  // Without a photometric tag the value stays RGB and the image goes to ReadViaRgba.
  if (photometric == PHOTOMETRIC_SEPARATED)
    return ReadSeparated(tif.get(), path, page, error);
  return ReadViaRgba(tif.get(), path, page, error);
}

} // namespace inkband::render
