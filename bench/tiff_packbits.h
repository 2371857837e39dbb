// The reference coder: libtiff's PackBits through its public API, in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inkband::bench {

// Writes rowCount rows of rowBytes bytes (widthPixels pixels of bitsPerPixel
// bits) as one PackBits-compressed TIFF into memory, rowsPerStrip rows per
// strip. Returns the file size, or 0 when libtiff failed. file is reused
// between calls so that its growth is not measured.
size_t WriteTiffPackBits(const uint8_t *rows, size_t rowBytes, size_t rowCount, int bitsPerPixel,
                         size_t rowsPerStrip, std::vector<uint8_t> &file);

} // namespace inkband::bench
