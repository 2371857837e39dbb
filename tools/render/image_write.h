// Writing pictures: PNG through libpng (previews, plane dumps, the demo page)
// and CMYK or RGB TIFF through libtiff (test and sample pages).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "render/page_image.h"

namespace inkband::render {

// 8-bit PNG of a Gray or Rgb page (Cmyk is refused). False with *error set
// on failure.
[[nodiscard]] bool WritePng(const std::string &path, const PageImage &page, std::string *error);

// 8-bit TIFF of any page; Cmyk becomes a separated (ink) TIFF.
[[nodiscard]] bool WriteTiff(const std::string &path, const PageImage &page, std::string *error);

} // namespace inkband::render
