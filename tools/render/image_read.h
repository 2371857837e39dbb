// Reading page images from files: PNG (libpng; gray, gray+alpha, RGB, RGBA,
// palette; 8 and 16 bit), PNM (libnetpbm: PBM, PGM, PPM, PAM) and TIFF
// (libtiff: gray, RGB, palette and CMYK separated). The format is chosen by
// the file's first bytes, not by its name.
//
// Alpha is composited over white; 16-bit samples are cut to their high byte
// (a 16-bit PNG without gamma information is taken as sRGB); CMYK TIFF and
// CMYK PAM stay CMYK, everything else becomes Gray or Rgb. Tiled CMYK TIFF is
// not read.
#pragma once

#include <string>

#include "render/page_image.h"

namespace inkband::render {

// Reads the first image of the file at path into *page. On failure returns
// false and sets *error to one line naming the file and the reason.
[[nodiscard]] bool ReadImage(const std::string &path, PageImage *page, std::string *error);

// The single readers; each expects a file of its own format.
[[nodiscard]] bool ReadPng(const std::string &path, PageImage *page, std::string *error);
[[nodiscard]] bool ReadPnm(const std::string &path, PageImage *page, std::string *error);
[[nodiscard]] bool ReadTiff(const std::string &path, PageImage *page, std::string *error);

} // namespace inkband::render
