// Generated test pages and the files they are written to, in every format
// the host reads.
#pragma once

#include <cstdint>
#include <string>

#include "render/page_image.h"

namespace inkband::testing {

// A page with gradients, hard edges, blank rows (whole blank bands among
// them) and seeded noise, in the given model.
[[nodiscard]] render::PageImage GeneratedPage(int width, int height, render::ColorModel model,
                                              uint32_t seed);

// Writers for the formats under test; each returns false on failure.
[[nodiscard]] bool WritePng8(const std::string &path, const render::PageImage &page);
// 16-bit RGBA PNG: the page's RGB with a seeded alpha ramp.
[[nodiscard]] bool WritePng16Rgba(const std::string &path, const render::PageImage &rgb);
// Binary PGM or PPM (maxval 255 or, with wide, 65535), or PAM with tuple type CMYK.
[[nodiscard]] bool WritePnm(const std::string &path, const render::PageImage &page,
                            bool wide = false);
[[nodiscard]] bool WriteTiffFile(const std::string &path, const render::PageImage &page);

} // namespace inkband::testing
