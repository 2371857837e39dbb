// 8-bit TIFF through libtiff; pages of ink amounts become separated TIFF.
#include <tiffio.h>

#include "image/image_write.h"

namespace inkband::image {

using engine::ChannelsOf;
using engine::ColorModel;
using engine::PageImage;

// Returns true once every row has gone to libtiff; on false, *error holds a message that starts
// with the path. *error is not touched on success.
bool WriteTiff(const std::string &path, const PageImage &page, std::string *error) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (!tif) {
    *error = path + ": cannot write TIFF";
    return false;
  }
  const int channels = ChannelsOf(page.model);
  // Every tag has to be set before the first scanline, because libtiff writes rows according to
  // them. The casts matter: TIFFSetField is variadic and reads these two as 32-bit unsigned
  // values.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  // A page of 100 rows becomes seven strips, the last holding 4 rows.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  switch (page.model) {
  case ColorModel::Gray:
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    break;
  case ColorModel::Rgb:
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    break;
  case ColorModel::Cmyk:
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    break;
  case ColorModel::CmykLight:
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
    // Must equal the samples per pixel set above, as each ink is one sample.
    TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, 6);
    break;
  }
  for (int y = 0; y < page.height; ++y)
    if (TIFFWriteScanline(tif, const_cast<uint8_t *>(page.Row(y)), static_cast<uint32_t>(y), 0) <
        0) {
      // Closed here too, so the handle is released on every path.
      TIFFClose(tif);
      *error = path + ": cannot write TIFF row " + std::to_string(y);
      return false;
    }
  TIFFClose(tif);
  return true;
}

} // namespace inkband::image
