// Decoded rows against rendered planes.
#include "cli/plane_check.h"

#include <algorithm>
#include <cstdio>

#include "engine/halftone.h"

namespace inkband::cli {

// Measures decoded pages, turns their rows into full planes and checks them against a job.
// DecoderLayoutOf comes first: it narrows the job's layout to the plane count and types that the
// stream is decoded with. On the decoded page, DecodedLevelsFit tells whether the layout suits it,
// DecodedExtent and InkExtent measure it, PlanesFromDecoded copies it into blank rasters and
// SamePlanes compares it with rendered planes byte by byte. Rows are keyed by line number, and a
// line without a row counts as blank.
stream::PlaneLayout DecoderLayoutOf(const engine::PlaneLayout &layout) {
  stream::PlaneLayout out;
  out.planeCount = layout.PlaneCount();
  for (const engine::PlaneSpec &p : layout.planes)
    out.planeTypes.push_back(p.planeType);
  return out;
}

// The width comes from the longest row in bytes, so it can include padding: 10 bytes at 2 bits per
// pixel give 80 / 2 = 40 pixels. A page without rows gives 0 by 0, because last starts at -1. Both
// results are capped before the casts to int. bitsPerPixel must not be 0, as it divides.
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

// Each row is searched from its end, first for a nonzero byte, then for the last inked pixel
// within it. At 2 bits per pixel, with byte 4 the last nonzero one and pixel 1 the last inked in
// it, the row reaches 4 * 4 + 1 + 1 = 18 pixels.
void InkExtent(const stream::DecodedPage &page, int bitsPerPixel, int *width, int *height) {
  int64_t right = 0, last = -1;
  const int perByte = 8 / std::max(bitsPerPixel, 1);
  for (const stream::DecodedPlane &plane : page.planes)
    for (const auto &[line, row] : plane.rows) {
      size_t end = row.size();
      while (end > 0 && row[end - 1] == 0)
        --end;
      // A row of zeros adds to neither the width nor the height, even when it is the last row of
      // the page.
      if (end == 0)
        continue;
      last = std::max(last, line);
      const uint8_t b = row[end - 1];
      int x = perByte - 1;
      // The byte is known to be nonzero, so pixel 0 needs no test: if the others are empty, the
      // ink is there.
      while (x > 0 && engine::LevelAt(&b, x, bitsPerPixel) == 0)
        --x;
      right = std::max<int64_t>(right, static_cast<int64_t>(end - 1) * perByte + x + 1);
    }
  *width = static_cast<int>(std::min<int64_t>(right, 1 << 20));
  *height = static_cast<int>(std::min<int64_t>(last + 1, 1 << 20));
}

std::vector<engine::PlaneRaster> PlanesFromDecoded(const stream::DecodedPage &page,
                                                   const engine::PlaneLayout &layout, int width,
                                                   int height) {
  std::vector<engine::PlaneRaster> planes = engine::MakeBlankPlanes(layout, width, height);
  // The shorter list sets the end: planes the stream lacks stay blank, and surplus decoded planes
  // are ignored.
  for (size_t p = 0; p < planes.size() && p < page.planes.size(); ++p) {
    engine::PlaneRaster &plane = planes[p];
    for (const auto &[line, row] : page.planes[p].rows) {
      if (line < 0 || line >= height)
        continue;
      // A short row leaves the rest of the raster line blank; a long one is cut at the stride.
      const size_t n = std::min(row.size(), plane.stride);
      std::copy_n(row.begin(), n, plane.Row(static_cast<int>(line)));
    }
    // Pixels past the width in the last byte are not the page's.
    const int used = (width * plane.bitsPerPixel) % 8;
    // For a width of 10 at 2 bits, used is 20 % 8 = 4 and the mask 0xF0 keeps the last two pixels.
    // When used is 0 the mask would come out as 0 and wipe a full byte, hence the test.
    if (used != 0 && plane.stride > 0)
      for (int y = 0; y < height; ++y)
        plane.Row(y)[plane.stride - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
  return planes;
}

bool SamePlanes(const stream::DecodedPage &page, std::span<const engine::PlaneRaster> rendered,
                std::string *difference) {
  char buf[200];
  // A page without ink has no colour set and no planes in the stream.
  if (page.planes.empty() && page.blocks.empty()) {
    // Such a page matches just when the rendered planes are all zero. Comparing plane counts first
    // would refuse a page that is rightly blank.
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
  if (page.planes.size() != rendered.size()) {
    std::snprintf(buf, sizeof buf, "the stream has %zu planes, the job rendered %zu",
                  page.planes.size(), rendered.size());
    *difference = buf;
    return false;
  }
  for (size_t p = 0; p < rendered.size(); ++p) {
    const engine::PlaneRaster &want = rendered[p];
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
      // Comparing up to the longer length catches ink on either side: a decoded row of 3 bytes
      // matches a stride of 5 if rendered bytes 3 and 4 are zero.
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

namespace {

// The stream's file offset of the band block that holds a plane's line.
size_t OffsetOfLine(const stream::DecodedPage &page, int plane, int64_t line) {
  const int64_t band = page.bandHeight > 0 ? line / page.bandHeight : 0;
  for (const stream::BandBlockInfo &b : page.blocks)
    if (b.plane == plane && b.band == band)
      return b.offset;
  // With no matching block, the offset of the page itself is the nearest position to name.
  return page.offset;
}

} // namespace

// Every decoded pixel must be a level the plane has: packed planes read as
// plain ones (or the other way round) give levels past the top, or rows
// that do not unpack. Names the first such band.
// With the page's width known (--size), ink past it means the same.
bool DecodedLevelsFit(const stream::DecodedPage &page, const engine::PlaneLayout &layout,
                      int pageNumber, int width, std::string *error) {
  for (size_t p = 0; p < page.planes.size() && p < layout.planes.size(); ++p) {
    const int levels = layout.planes[p].levelCount;
    for (const auto &[line, row] : page.planes[p].rows) {
      const int pixels =
          static_cast<int>(row.size() * 8 / static_cast<size_t>(layout.bitsPerPixel));
      for (int x = 0; x < pixels; ++x) {
        const int level = engine::LevelAt(row.data(), x, layout.bitsPerPixel);
        // Level 0 passes at any position, even past the width. With a levelCount of 3, levels 1
        // and 2 pass and 3 fails. A width of 0 or less turns the position test off.
        if (level == 0 || (level < levels && (width <= 0 || x < width)))
          continue;
        const int64_t band = page.bandHeight > 0 ? line / page.bandHeight : 0;
        *error = "page " + std::to_string(pageNumber) + ", plane " + std::to_string(p) + " (" +
                 layout.planes[p].ink + "), band " + std::to_string(band) + " at offset " +
                 std::to_string(OffsetOfLine(page, static_cast<int>(p), line)) + ": line " +
                 std::to_string(line) + " pixel " + std::to_string(x) + " has level " +
                 std::to_string(level) +
                 (level < levels ? " past the page's width of " + std::to_string(width)
                                 : ", the plane has " + std::to_string(levels)) +
                 "; the rows do not decode under these job options (give the options the " +
                 "stream was printed with)";
        return false;
      }
    }
  }
  return true;
}

} // namespace inkband::cli
