// What the CUPS filter's and the printer application's stream checkers have
// in common: a printer's stream decoded for a job's planes, its lines
// compared with the host library's own rendering, and the ink counts of a
// stream whose raster is not at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/plane_layout.h"
#include "stream/stream_parser.h"

namespace inkband::test {

// The stream in the file at path, decoded for the layout's planes; false
// with *error when the file cannot be read.
bool DecodeStreamFile(const std::string &path, const engine::PlaneLayout &layout,
                      stream::DecodedStream *decoded, std::string *error);

// The last line with a coded row in any plane; -1 when there is none.
[[nodiscard]] int64_t LastCodedLine(const stream::DecodedPage &page);

// A row per plane for a renderer to write one line into.
struct PlaneRows {
  size_t stride = 0;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t *> out; // what test::RowRenderer::RenderRow takes
};

[[nodiscard]] PlaneRows PlaneRowsFor(const engine::PlaneLayout &layout, size_t stride);

// The first plane whose decoded line y differs from the rendered rows (the
// decoder leaves off the zero bytes after the inked span); -1 when none does.
[[nodiscard]] int FirstDifferingPlane(const stream::DecodedPage &page, int64_t y,
                                      const PlaneRows &rendered);

// Rows with ink per plane letter against the letters that must have some
// (inked) and none (blank): the mismatch, or "" when they agree. Each letter
// asked for gets an entry in rows, so a summary of rows names it too.
[[nodiscard]] std::string InkRowsFault(std::map<char, long long> &rows, const std::string &inked,
                                       const std::string &blank);

} // namespace inkband::test
