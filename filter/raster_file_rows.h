// The rows of an uncompressed CUPS raster page, read straight from its file.
// libcups reads such a page one row a call, and on large pages (557 MB for
// A4 CMYK at 1200 dpi) that one copy from the kernel is the slowest stage of
// the filter; read by the pipeline's threads, each its own rows, it keeps
// pace with rendering.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband::filter {

// Whether a raster stream's first word, as read from the file, starts an
// uncompressed stream in this machine's byte order (libcups then hands a
// page's rows over exactly as they lie in the file).
[[nodiscard]] bool IsPlainRasterSync(uint32_t sync);

// Reads `bytes` at `offset` of the file fd into `into`. Returns the bytes
// read: fewer when the file ends first. A failed read returns -1 with its
// errno in *error.
[[nodiscard]] long long ReadFileBytes(int fd, long long offset, uint8_t *into, size_t bytes,
                                      int *error);

} // namespace inkband::filter
