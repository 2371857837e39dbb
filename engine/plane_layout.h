// What a job's planes are, as the renderer needs to know them: the ink each
// plane carries, its number of levels and its bits per pixel. The host fills
// this from the module's configuration contract (host/job_options.h: LayoutOf).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace inkband::engine {

struct PlaneSpec {
  char ink = 'K';       // one of C M Y K c m R G (c, m: light cyan, light magenta)
  int levelCount = 2;   // 2, 5, 6, 9 or 16: halftone values 0 .. levelCount - 1
  int bitsPerPixel = 1; // 1, 2 or 4; pixels packed from the most significant bit
  int planeType = 0;    // 0 plain, 1 five-level packed, 2 six-level packed
};

struct PlaneLayout {
  int bitsPerPixel = 1; // shared by every plane of a job
  int widestLine = 0;   // pixels; every line this wide or narrower fits the module's row slot
  std::vector<PlaneSpec> planes;
  // The colour set the stream names for these planes ("CMYKcm"), as the
  // module's configuration gives it (host::LayoutOf); empty when not known.
  std::string colorSet;

  [[nodiscard]] int PlaneCount() const { return static_cast<int>(planes.size()); }
  [[nodiscard]] std::string Inks() const {
    std::string s;
    for (const PlaneSpec &p : planes)
      s += p.ink;
    return s;
  }
};

// Bytes of one packed row of a plane: ceil(width * bitsPerPixel / 8).
[[nodiscard]] constexpr size_t RowStride(int width, int bitsPerPixel) {
  return (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 7) / 8;
}

} // namespace inkband::engine
