// Generated test pages and the files they are written to, in every format
// the host reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/page_image.h"

namespace inkband::testing {

// A page with gradients, hard edges, blank rows (whole blank bands among
// them) and seeded noise, in the given model.
[[nodiscard]] engine::PageImage GeneratedPage(int width, int height, engine::ColorModel model,
                                              uint32_t seed);

// Writers for the formats under test; each returns false on failure.
[[nodiscard]] bool WritePng8(const std::string &path, const engine::PageImage &page);
// 16-bit RGBA PNG: the page's RGB with a seeded alpha ramp.
[[nodiscard]] bool WritePng16Rgba(const std::string &path, const engine::PageImage &rgb);
// Binary PGM or PPM (maxval 255 or, with wide, 65535), or PAM with tuple type CMYK.
[[nodiscard]] bool WritePnm(const std::string &path, const engine::PageImage &page,
                            bool wide = false);
// 16-bit gray PNG with no gamma chunk (written through libpng's row API),
// each sample v * 257.
[[nodiscard]] bool WritePng16GrayNoGamma(const std::string &path, const engine::PageImage &gray);
// 16-bit CMYK TIFF, each sample v * 257.
[[nodiscard]] bool WriteTiff16Cmyk(const std::string &path, const engine::PageImage &cmyk);
// PBM (P4) of a gray page: black where the gray value is below 128.
[[nodiscard]] bool WritePbm(const std::string &path, const engine::PageImage &gray);
[[nodiscard]] bool WriteTiffFile(const std::string &path, const engine::PageImage &page);

} // namespace inkband::testing

namespace inkband::testing {

// A PNG whose header declares width x height but whose data is a few bytes
// of nothing (IHDR, one short IDAT, IEND): what a reader must refuse from the
// header alone.
[[nodiscard]] bool WritePngHeaderOnly(const std::string &path, uint32_t width, uint32_t height);
// A TIFF of width x height in one strip of the given compression holding
// the given raw (undecoded) bytes.
[[nodiscard]] bool WriteTiffRawStrip(const std::string &path, uint32_t width, uint32_t height,
                                     uint16_t compression, const std::string &raw);
// A gray PNG of width x height, white with a black line every 97 rows,
// written row by row (it compresses to a few hundred bytes a thousand rows).
[[nodiscard]] bool WriteTallPng(const std::string &path, int width, int height);
// A multi-page TIFF: one directory per page.
[[nodiscard]] bool WriteMultiPageTiff(const std::string &path,
                                      const std::vector<engine::PageImage> &pages);

} // namespace inkband::testing
