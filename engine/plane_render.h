// Rendering a page for a job's planes with the engine (band_renderer.h):
// separation into the job's inks, then halftoning of each plane to its level
// count at its bits per pixel. The result is per-plane packed pixel rows,
// ready to go into RasterLine records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/halftone.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"

namespace inkband::engine {

// One plane of a page: height rows of stride bytes, packed pixels.
struct PlaneRaster {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;
  int levelCount = 2;
  char ink = 'K';
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  [[nodiscard]] const uint8_t *Row(int y) const {
    return bytes.data() + static_cast<size_t>(y) * stride;
  }
  [[nodiscard]] uint8_t *Row(int y) { return bytes.data() + static_cast<size_t>(y) * stride; }
  [[nodiscard]] int LevelAt(int x, int y) const { return engine::LevelAt(Row(y), x, bitsPerPixel); }
};

// Blank planes (every level 0) of width x height for the layout.
[[nodiscard]] std::vector<PlaneRaster> MakeBlankPlanes(const PlaneLayout &layout, int width,
                                                       int height);

// The whole page at once, in bands.
[[nodiscard]] std::vector<PlaneRaster> RenderPage(const PageImage &page, const PlaneLayout &layout,
                                                  const RenderSettings &settings = {});

} // namespace inkband::engine
