// The one place where the printer application makes the renderer of a page:
// raster rows in, one packed row per plane out.
#pragma once

#include <memory>

#include "render/page_image.h"
#include "render/plane_layout.h"
#include "render/plane_render.h"

namespace inkband::papp {

using PageRenderer = render::RowRenderer;

// A renderer for one page of width pixels in the given colour model.
[[nodiscard]] std::unique_ptr<PageRenderer> MakePageRenderer(const render::PlaneLayout &layout,
                                                             int width, render::ColorModel model);

} // namespace inkband::papp
