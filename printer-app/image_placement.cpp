// PAPPL's placement arithmetic, in 64 bits.
#include "image_placement.h"

#include <algorithm>
#include <cstdint>

namespace inkband::papp {
namespace {

// PAPPL's margins in pixels: each side rounded down, and the printable
// size from the sum of both.
int64_t Pixels(int hundredthsMm, int dpi) { return int64_t{hundredthsMm} * dpi / 2540; }

} // namespace

bool PlaceImage(const PageFrame &page, int width, int height, int xPpi, int yPpi,
                ImageScaling scaling, ImagePlacement *placement) {
  if (width <= 0 || height <= 0 || page.xDpi <= 0 || page.yDpi <= 0)
    return false;
  int64_t left = 0, top = 0, across = page.width, down = page.height;
  if (scaling != ImageScaling::Fill) {
    left = Pixels(page.left, page.xDpi);
    top = Pixels(page.top, page.yDpi);
    across = page.width - Pixels(page.left + page.right, page.xDpi);
    down = page.height - Pixels(page.top + page.bottom, page.yDpi);
  }
  if (across <= 0 || down <= 0)
    return false;

  const bool stated = xPpi > 0 && yPpi > 0;
  if (scaling == ImageScaling::Auto || scaling == ImageScaling::AutoFit) {
    const bool fits = stated && int64_t{width} * page.xDpi / xPpi <= across &&
                      int64_t{height} * page.yDpi / yPpi <= down;
    const bool noMargins = page.left == 0 && page.right == 0 && page.top == 0 && page.bottom == 0;
    scaling = fits                                         ? ImageScaling::None
              : scaling == ImageScaling::Auto && noMargins ? ImageScaling::Fill
                                                           : ImageScaling::Fit;
  }
  int64_t xsize = 0, ysize = 0;
  if (scaling == ImageScaling::None) {
    const int64_t xp = stated ? xPpi : 200, yp = stated ? yPpi : 200;
    xsize = int64_t{width} * page.xDpi / xp;
    ysize = int64_t{height} * page.yDpi / yp;
  } else {
    // The shape on paper: pixels' own aspect when the density is stated.
    const int64_t xp = stated ? xPpi : 1, yp = stated ? yPpi : 1;
    xsize = across;
    ysize = xsize * height * xp / (int64_t{width} * yp);
    if ((scaling == ImageScaling::Fit && ysize > down) ||
        (scaling == ImageScaling::Fill && ysize < down)) {
      ysize = down;
      xsize = ysize * width * yp / (int64_t{height} * xp);
    }
  }
  // At least a pixel, at most what a page of any size could show of it.
  constexpr int64_t kLargest = int64_t{1} << 30;
  xsize = std::clamp<int64_t>(xsize, 1, kLargest);
  ysize = std::clamp<int64_t>(ysize, 1, kLargest);
  placement->x =
      static_cast<int>(std::clamp<int64_t>(left + (across - xsize) / 2, -kLargest, kLargest));
  placement->y =
      static_cast<int>(std::clamp<int64_t>(top + (down - ysize) / 2, -kLargest, kLargest));
  placement->width = static_cast<int>(xsize);
  placement->height = static_cast<int>(ysize);
  placement->scaling = scaling;
  return true;
}

} // namespace inkband::papp
