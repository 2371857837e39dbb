// PNG through libpng's simplified reading interface, which converts every
// colour type and depth to 8-bit gray or RGB (honouring the file's gamma) and
// composes alpha over white.
#include <png.h>

#include "render/image_read.h"

namespace inkband::render {

bool ReadPng(const std::string &path, PageImage *page, std::string *error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": bad PNG: " + image.message;
    png_image_free(&image);
    return false;
  }
  // 16-bit files without gamma information are taken as sRGB, as nearly
  // every such file is, so their samples come out as their high bytes.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  const bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = color ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535) {
    *error = path + ": PNG size " + std::to_string(image.width) + "x" +
             std::to_string(image.height) + " is not supported";
    png_image_free(&image);
    return false;
  }
  page->width = static_cast<int>(image.width);
  page->height = static_cast<int>(image.height);
  page->model = color ? ColorModel::Rgb : ColorModel::Gray;
  page->samples.assign(PNG_IMAGE_SIZE(image), 0);
  const png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, page->samples.data(), 0, nullptr)) {
    *error = path + ": bad PNG: " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

} // namespace inkband::render
