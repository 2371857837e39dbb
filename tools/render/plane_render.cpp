// Page rows to per-plane packed rows: separation, then error diffusion.
#include "render/plane_render.h"

#include "render/ink_separation.h"

namespace inkband::render {

// Renders a page into packed plane rows, one row at a time on the calling thread. RenderPage gets
// its planes from MakeBlankPlanes and feeds a RowRenderer from top to bottom; RenderRow separates
// the row into coverage_, diffuses each plane into levels_ and packs that into the caller's rows.
// The renderer keeps the diffusion state, so rows must come in page order and each page needs a
// new renderer.
std::vector<PlaneRaster> MakeBlankPlanes(const PlaneLayout &layout, int width, int height) {
  std::vector<PlaneRaster> planes;
  for (const PlaneSpec &plane : layout.planes) {
    PlaneRaster p;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = layout.bitsPerPixel;
    p.levelCount = plane.levelCount;
    p.ink = plane.ink;
    p.stride = RowStride(width, layout.bitsPerPixel);
    p.bytes.assign(p.stride * static_cast<size_t>(height), 0);
    planes.push_back(std::move(p));
  }
  return planes;
}

RowRenderer::RowRenderer(const PlaneLayout &layout, int width, ColorModel model)
    : layout_(layout), width_(width), model_(model), stride_(RowStride(width, layout.bitsPerPixel)),
      inks_(layout.Inks()) {
  for (const PlaneSpec &plane : layout_.planes) {
    diffusion_.emplace_back(width, plane.levelCount);
    coverage_.emplace_back(static_cast<size_t>(width), 0);
  }
  // One row serves all planes, because RenderRow packs each plane's levels before it diffuses the
  // next.
  levels_.resize(static_cast<size_t>(width));
}

void RowRenderer::RenderRow(const uint8_t *row, std::span<uint8_t *const> out) {
  std::vector<uint8_t *> coverage;
  for (auto &c : coverage_)
    coverage.push_back(c.data());
  SeparateRow(row, width_, model_, inks_, coverage);
  // A plane without an entry in out is skipped, and its diffusion state does not move on.
  for (size_t p = 0; p < layout_.planes.size() && p < out.size(); ++p) {
    diffusion_[p].Row(coverage_[p].data(), levels_.data());
    PackLevels(levels_.data(), width_, layout_.bitsPerPixel, out[p]);
  }
}

std::vector<PlaneRaster> RenderPage(const PageImage &page, const PlaneLayout &layout) {
  std::vector<PlaneRaster> planes = MakeBlankPlanes(layout, page.width, page.height);
  RowRenderer renderer(layout, page.width, page.model);
  std::vector<uint8_t *> out(planes.size());
  for (int y = 0; y < page.height; ++y) {
    for (size_t p = 0; p < planes.size(); ++p)
      out[p] = planes[p].Row(y);
    renderer.RenderRow(page.Row(y), out);
  }
  return planes;
}

} // namespace inkband::render
