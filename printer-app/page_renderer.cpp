// Makes the host library's streaming renderer for a page.
#include "page_renderer.h"

namespace inkband::papp {

std::unique_ptr<PageRenderer> MakePageRenderer(const render::PlaneLayout &layout, int width,
                                               render::ColorModel model) {
  return std::make_unique<PageRenderer>(layout, width, model);
}

} // namespace inkband::papp
