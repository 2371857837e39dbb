// An image's colours as the page raster takes them: 8-bit sRGB or sGray,
// whatever the image holds (gray, RGB, CMYK ink amounts). Through the
// image's embedded ICC profile when it has a usable one; otherwise gray is
// sGray, RGB is sRGB, RGB to gray is the Rec. 601 luma, and CMYK is taken
// as inks on white paper: (255 - C)(255 - K) / 255 for red, and so on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/page_image.h"

namespace inkband::papp {

class ImageColour {
public:
  // The conversion from the image's model to the page's (Gray or Rgb).
  // An embedded profile that cannot be used is passed over: *note then
  // says why, for the log.
  [[nodiscard]] static std::unique_ptr<ImageColour> For(engine::ColorModel image,
                                                        std::span<const uint8_t> profile,
                                                        engine::ColorModel page, std::string *note);
  ~ImageColour();
  ImageColour(const ImageColour &) = delete;
  ImageColour &operator=(const ImageColour &) = delete;

  // width pixels of the image's model at in to the page's at out.
  void Convert(const uint8_t *in, uint8_t *out, int width) const;
  [[nodiscard]] bool UsesProfile() const { return transform_ != nullptr; }

private:
  ImageColour(engine::ColorModel image, engine::ColorModel page) : image_(image), page_(page) {}

  engine::ColorModel image_;
  engine::ColorModel page_;
  void *context_ = nullptr;   // cmsContext
  void *transform_ = nullptr; // cmsHTRANSFORM; null: the formulas
};

} // namespace inkband::papp
