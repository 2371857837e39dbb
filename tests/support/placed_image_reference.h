// The page of a placed image worked out on the whole image, pixel by pixel:
// what the printer application's streamed image rows are checked against.
// Written from the rules the application documents (image_placement.h,
// image_colour.h, placed_image_rows.h), not from its code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/page_image.h"

namespace inkband::test {

struct ReferencePage {
  int width = 0, height = 0, xDpi = 0, yDpi = 0;
  int left = 0, right = 0, top = 0, bottom = 0; // hundredths of a millimetre
};

struct ReferencePlacement {
  long long x = 0, y = 0, width = 0, height = 0;
};

// print-scaling "auto", "auto-fit", "fit", "fill" or "none", as PAPPL 1.3.1's
// papplJobFilterImage places a portrait image. False for no printable area.
[[nodiscard]] bool ReferencePlace(const ReferencePage &page, int width, int height, int xPpi,
                                  int yPpi, const std::string &scaling,
                                  ReferencePlacement *placement);

// The image's pixels in the page's model (Gray or Rgb), without a profile.
[[nodiscard]] engine::PageImage ReferenceColours(const engine::PageImage &image,
                                                 engine::ColorModel page);

// Line y of the page: white outside the placed image, the image (already in
// the page's model) sampled inside, nearest or bilinear.
void ReferenceLine(const engine::PageImage &image, const ReferencePlacement &placement, int y,
                   int pageWidth, bool bilinear, uint8_t *line);

} // namespace inkband::test
