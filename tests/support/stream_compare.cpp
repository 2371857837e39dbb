/*
 * Decodes a printer's stream file and compares its lines, plane by plane, with rows rendered
 * separately. A checker decodes the file, gets row buffers from PlaneRowsFor, renders a line into
 * them and asks FirstDifferingPlane about it. InkRowsFault works on ink counts alone, without any
 * rendering.
 */
#include "support/stream_compare.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>

namespace inkband::test {

namespace {

// The shorter side is read as if zeros followed it: decoded {5} equals expected {5, 0, 0} but not
// {5, 0, 1}.
bool SameRow(std::span<const uint8_t> decoded, const uint8_t *expected, size_t stride) {
  const size_t n = std::max(decoded.size(), stride);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t d = i < decoded.size() ? decoded[i] : 0;
    const uint8_t e = i < stride ? expected[i] : 0;
    if (d != e)
      return false;
  }
  return true;
}

} // namespace

// True says only that the file was opened and decoded; what the decoder found wrong in the stream
// is left in decoded->fault for the caller.
bool DecodeStreamFile(const std::string &path, const engine::PlaneLayout &layout,
                      stream::DecodedStream *decoded, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open the stream";
    return false;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  stream::PlaneLayout streamLayout;
  streamLayout.planeCount = layout.PlaneCount();
  for (const engine::PlaneSpec &plane : layout.planes)
    streamLayout.planeTypes.push_back(plane.planeType);
  *decoded = stream::DecodeStream(bytes, streamLayout);
  return true;
}

int64_t LastCodedLine(const stream::DecodedPage &page) {
  int64_t last = -1;
  for (const stream::DecodedPlane &plane : page.planes)
    if (!plane.rows.empty())
      last = std::max(last, plane.rows.rbegin()->first);
  return last;
}

// The pointers in out aim at the buffers inside rows. They survive a move of the struct, but
// resizing a row breaks them, and a copy's out would still point into the source.
PlaneRows PlaneRowsFor(const engine::PlaneLayout &layout, size_t stride) {
  PlaneRows rendered;
  rendered.stride = stride;
  rendered.rows.assign(static_cast<size_t>(layout.PlaneCount()), std::vector<uint8_t>(stride));
  for (auto &r : rendered.rows)
    rendered.out.push_back(r.data());
  return rendered;
}

int FirstDifferingPlane(const stream::DecodedPage &page, int64_t y, const PlaneRows &rendered) {
  for (size_t p = 0; p < rendered.rows.size(); ++p)
    if (!SameRow(page.Row(static_cast<int>(p), y), rendered.rows[p].data(), rendered.stride))
      return static_cast<int>(p);
  return -1;
}

std::string InkRowsFault(std::map<char, long long> &rows, const std::string &inked,
                         const std::string &blank) {
  // Indexing with [] adds a zero count for a letter not yet in the map, so an absent plane fails
  // here like one without ink.
  for (char ink : inked)
    if (rows[ink] == 0)
      return std::string("no rows with ink in plane ") + ink;
  for (char ink : blank)
    if (rows[ink] != 0)
      return std::to_string(rows[ink]) + " rows with ink in plane " + ink;
  return "";
}

} // namespace inkband::test
