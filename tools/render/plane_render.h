// Rendering a page for a job's planes: separation into the job's inks, then
// error diffusion of each plane to its level count at its bits per pixel. The
// result is per-plane packed pixel rows, ready to go into RasterLine records.
//
// This is a simple reference rendering, not colour-managed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/halftone.h"
#include "render/page_image.h"
#include "render/plane_layout.h"

namespace inkband::render {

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
  [[nodiscard]] int LevelAt(int x, int y) const { return render::LevelAt(Row(y), x, bitsPerPixel); }
};

// Blank planes (every level 0) of width x height for the layout.
[[nodiscard]] std::vector<PlaneRaster> MakeBlankPlanes(const PlaneLayout &layout, int width,
                                                       int height);

// Streaming form, for hosts that receive a page line by line (the CUPS
// filter): one row of the page in, one packed row per plane out.
class RowRenderer {
public:
  RowRenderer(const PlaneLayout &layout, int width, ColorModel model);

  // row: width * ChannelsOf(model) samples. out[p] has room for
  // RowStride(width, layout.bitsPerPixel) bytes, one entry per plane.
  void RenderRow(const uint8_t *row, std::span<uint8_t *const> out);

  [[nodiscard]] size_t Stride() const { return stride_; }

private:
  PlaneLayout layout_;
  int width_;
  ColorModel model_;
  size_t stride_;
  std::string inks_;
  std::vector<ErrorDiffusion> diffusion_;
  std::vector<std::vector<uint8_t>> coverage_;
  std::vector<uint8_t> levels_;
};

// The whole page at once.
[[nodiscard]] std::vector<PlaneRaster> RenderPage(const PageImage &page, const PlaneLayout &layout);

} // namespace inkband::render
