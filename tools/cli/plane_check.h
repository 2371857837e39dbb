// Decoded pages back into planes, and the check that a decoded page holds
// exactly the planes the host rendered.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "render/plane_layout.h"
#include "render/plane_render.h"
#include "stream/stream_parser.h"

namespace inkband::cli {

// What the stream decoder needs to know of the job: plane count and types.
[[nodiscard]] stream::PlaneLayout DecoderLayoutOf(const render::PlaneLayout &layout);

// The smallest page that holds every decoded row: widest row, last line.
void DecodedExtent(const stream::DecodedPage &page, int bitsPerPixel, int *width, int *height);

// The decoded rows as planes of width x height; what lies outside is cut.
[[nodiscard]] std::vector<render::PlaneRaster> PlanesFromDecoded(const stream::DecodedPage &page,
                                                                 const render::PlaneLayout &layout,
                                                                 int width, int height);

// True when every line of every plane decodes to the rendered bytes (bytes
// past a decoded row count as zero, and decoded bytes past the rendered page
// must be zero). Otherwise *difference names the first mismatch.
[[nodiscard]] bool SamePlanes(const stream::DecodedPage &page,
                              std::span<const render::PlaneRaster> rendered,
                              std::string *difference);

} // namespace inkband::cli
