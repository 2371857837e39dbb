// Decoded rows against rendered planes.
#include "cli/plane_check.h"

#include <algorithm>
#include <cstdio>

namespace inkband::cli {

// Turns decoded stream pages back into rasters and compares them with rendered ones. A decoded
// page keeps its rows sparsely, by line number, and a row may be shorter than the raster's stride,
// so the code here treats what is absent as blank. DecoderLayoutOf supplies the layout a stream is
// decoded with. A caller that does not know the page size can take it from DecodedExtent and pass
// it to PlanesFromDecoded, while SamePlanes works on the decoded page directly.
stream::PlaneLayout DecoderLayoutOf(const render::PlaneLayout &layout) {
  stream::PlaneLayout out;
  out.planeCount = layout.PlaneCount();
  for (const render::PlaneSpec &p : layout.planes)
    out.planeTypes.push_back(p.planeType);
  return out;
}

// The width comes from whole bytes, so it can exceed the printed one by a few pixels: at 2 bits
// per pixel a 29-pixel row fills 8 bytes and gives 32. A page without rows gives 0 x 0, because
// last starts at -1. Both results are capped before they are narrowed to int.
void DecodedExtent(const stream::DecodedPage &page, int bitsPerPixel, int *width, int *height) {
  size_t bytes = 0;
  int64_t last = -1;
  for (const stream::DecodedPlane &plane : page.planes)
    for (const auto &[line, row] : plane.rows) {
      bytes = std::max(bytes, row.size());
      last = std::max(last, line);
    }
  *width = static_cast<int>(std::min<size_t>(bytes * 8 / static_cast<size_t>(bitsPerPixel), 32767));
  *height = static_cast<int>(std::min<int64_t>(last + 1, 1 << 20));
}

std::vector<render::PlaneRaster> PlanesFromDecoded(const stream::DecodedPage &page,
                                                   const render::PlaneLayout &layout, int width,
                                                   int height) {
  std::vector<render::PlaneRaster> planes = render::MakeBlankPlanes(layout, width, height);
  for (size_t p = 0; p < planes.size() && p < page.planes.size(); ++p) {
    render::PlaneRaster &plane = planes[p];
    for (const auto &[line, row] : page.planes[p].rows) {
      // The line number is wider than int, so this test must come before the cast that picks the
      // row.
      if (line < 0 || line >= height)
        continue;
      const size_t n = std::min(row.size(), plane.stride);
      std::copy_n(row.begin(), n, plane.Row(static_cast<int>(line)));
    }
    // Pixels past the width in the last byte are not the page's.
    const int used = (width * plane.bitsPerPixel) % 8;
    // Pixels fill a byte from its high bits. With 5 pixels at 2 bits, 10 bits are in use, used is
    // 2 and the mask 0xC0 keeps the fifth pixel and clears the other six bits.
    if (used != 0 && plane.stride > 0)
      for (int y = 0; y < height; ++y)
        plane.Row(y)[plane.stride - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
  return planes;
}

bool SamePlanes(const stream::DecodedPage &page, std::span<const render::PlaneRaster> rendered,
                std::string *difference) {
  char buf[200];
  // A page without ink has no colour set and no planes in the stream.
  if (page.planes.empty() && page.blocks.empty()) {
    for (size_t p = 0; p < rendered.size(); ++p)
      for (const uint8_t b : rendered[p].bytes)
        if (b != 0) {
          std::snprintf(buf, sizeof buf, "the stream's page has no ink, plane %zu (%c) has", p,
                        rendered[p].ink);
          *difference = buf;
          return false;
        }
    return true;
  }
  // The loop below indexes the page's planes by the rendered plane number, so the counts must
  // agree first.
  if (page.planes.size() != rendered.size()) {
    std::snprintf(buf, sizeof buf, "the stream has %zu planes, the job rendered %zu",
                  page.planes.size(), rendered.size());
    *difference = buf;
    return false;
  }
  for (size_t p = 0; p < rendered.size(); ++p) {
    const render::PlaneRaster &want = rendered[p];
    const auto &rows = page.planes[p].rows;
    for (const auto &[line, row] : rows)
      if (line < 0 || line >= want.height)
        for (size_t i = 0; i < row.size(); ++i)
          if (row[i] != 0) {
            std::snprintf(buf, sizeof buf,
                          "plane %zu (%c): line %lld lies outside the page of %d lines", p,
                          want.ink, static_cast<long long>(line), want.height);
            *difference = buf;
            return false;
          }
    for (int y = 0; y < want.height; ++y) {
      const std::span<const uint8_t> got = page.Row(static_cast<int>(p), y);
      const uint8_t *expect = want.Row(y);
      // Comparing up to the longer of the two lets a row lose its trailing zeros: with 3 decoded
      // bytes and a stride of 5, rendered bytes 3 and 4 must be zero.
      const size_t n = std::max(got.size(), want.stride);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t g = i < got.size() ? got[i] : 0;
        const uint8_t e = i < want.stride ? expect[i] : 0;
        if (g != e) {
          std::snprintf(buf, sizeof buf,
                        "plane %zu (%c), line %d, byte %zu: decoded 0x%02X, rendered 0x%02X", p,
                        want.ink, y, i, g, e);
          *difference = buf;
          return false;
        }
      }
    }
  }
  return true;
}

} // namespace inkband::cli
