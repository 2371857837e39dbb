// libpng's error and warning callbacks for the PNG reader and writer: an
// error's text is kept in the buffer given as the struct's error pointer
// (kPngMessageBytes long) before libpng jumps back; the writer drops
// warnings (the reader keeps the one that says why a profile was dropped).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdio>

namespace inkband::image {

inline constexpr size_t kPngMessageBytes = 200;

inline void KeepPngError(png_structp png, png_const_charp message) {
  auto *out = static_cast<char *>(png_get_error_ptr(png));
  std::snprintf(out, kPngMessageBytes, "%s", message);
  png_longjmp(png, 1);
}

inline void IgnorePngWarning(png_structp, png_const_charp) {}

} // namespace inkband::image
