// PNG through libpng's simplified writing interface.
#include <png.h>

#include "render/image_write.h"

namespace inkband::render {

// Writes a Gray or Rgb page as a PNG file and refuses Cmyk before touching the file.
bool WritePng(const std::string &path, const PageImage &page, std::string *error) {
  if (page.model == ColorModel::Cmyk) {
    *error = path + ": PNG cannot hold CMYK";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(page.width);
  image.height = static_cast<png_uint_32>(page.height);
  image.format = page.model == ColorModel::Gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  // The zero before the null colormap is the row stride: libpng then takes the rows as lying end
  // to end, so samples must hold no padding.
  if (!png_image_write_to_file(&image, path.c_str(), 0, page.samples.data(), 0, nullptr)) {
    *error = path + ": cannot write PNG: " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

} // namespace inkband::render
