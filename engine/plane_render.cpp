// Page rows to per-plane packed rows: separation, then error diffusion.
#include "engine/plane_render.h"

#include <algorithm>

namespace inkband::engine {

// Turns one page into packed level rows for each plane of the layout. RenderPage allocates
// full-size zeroed rasters through MakeBlankPlanes, then a single renderer fills them in place,
// band by band from the top, through pointers to each plane's next row.
std::vector<PlaneRaster> MakeBlankPlanes(const PlaneLayout &layout, int width, int height) {
  std::vector<PlaneRaster> planes;
  for (const PlaneSpec &plane : layout.planes) {
    PlaneRaster p;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = layout.bitsPerPixel;
    p.levelCount = plane.levelCount;
    p.ink = plane.ink;
    // The layout's shared depth sets the stride: 10 pixels at 2 bits take (20 + 7) / 8 = 3 bytes.
    p.stride = RowStride(width, layout.bitsPerPixel);
    p.bytes.assign(p.stride * static_cast<size_t>(height), 0);
    planes.push_back(std::move(p));
  }
  return planes;
}

std::vector<PlaneRaster> RenderPage(const PageImage &page, const PlaneLayout &layout,
                                    const RenderSettings &settings) {
  std::vector<PlaneRaster> planes = MakeBlankPlanes(layout, page.width, page.height);
  BandRenderer renderer(layout, page.width, page.model, settings);
  constexpr int kBandRows = 64;
  std::vector<uint8_t *> out(planes.size());
  for (int y = 0; y < page.height; y += kBandRows) {
    for (size_t p = 0; p < planes.size(); ++p)
      out[p] = planes[p].Row(y);
    // The last band may be short: 150 rows go as 64, 64 and 22.
    renderer.RenderBand(page.Row(y), page.RowBytes(), std::min(kBandRows, page.height - y), out);
  }
  return planes;
}

} // namespace inkband::engine
