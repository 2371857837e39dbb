// Blank pages.
#include "render/page_image.h"

namespace inkband::render {

// Fills the page with white, which is 0 for ink amounts and 255 for light values.
PageImage MakeBlankPage(int width, int height, ColorModel model) {
  PageImage page;
  page.width = width;
  page.height = height;
  page.model = model;
  page.samples.assign(page.RowBytes() * static_cast<size_t>(height), HoldsInks(model) ? 0 : 255);
  return page;
}

} // namespace inkband::render
