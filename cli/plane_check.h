// Decoded pages back into planes, and the check that a decoded page holds
// exactly the planes the host rendered.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/plane_layout.h"
#include "engine/plane_render.h"
#include "stream/stream_parser.h"

namespace inkband::cli {

// What the stream decoder needs to know of the job: plane count and types.
[[nodiscard]] stream::PlaneLayout DecoderLayoutOf(const engine::PlaneLayout &layout);

// The smallest page that holds every decoded row: widest row, last line.
void DecodedExtent(const stream::DecodedPage &page, int bitsPerPixel, int *width, int *height);

// The smallest page that holds every inked pixel: one past the last pixel
// above level 0 of any row, one past the last line with such a pixel. Rows
// end at a byte, packed ones at a group of three: DecodedExtent may be a few
// pixels wider.
void InkExtent(const stream::DecodedPage &page, int bitsPerPixel, int *width, int *height);

// The decoded rows as planes of width x height; what lies outside is cut.
[[nodiscard]] std::vector<engine::PlaneRaster> PlanesFromDecoded(const stream::DecodedPage &page,
                                                                 const engine::PlaneLayout &layout,
                                                                 int width, int height);

// True when every line of every plane decodes to the rendered bytes (bytes
// past a decoded row count as zero, and decoded bytes past the rendered page
// must be zero). Otherwise *difference names the first mismatch.
[[nodiscard]] bool SamePlanes(const stream::DecodedPage &page,
                              std::span<const engine::PlaneRaster> rendered,
                              std::string *difference);

// Every decoded pixel of the page is a level its plane has (and, with a
// width above 0, no ink lies past it): packed planes read as plain ones, or
// the other way round, fail this. Otherwise *error names the page, plane,
// band and the band block's offset.
[[nodiscard]] bool DecodedLevelsFit(const stream::DecodedPage &page,
                                    const engine::PlaneLayout &layout, int pageNumber, int width,
                                    std::string *error);

} // namespace inkband::cli
