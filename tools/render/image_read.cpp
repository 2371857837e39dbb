// Picks the reader by the file's first bytes.
#include "render/image_read.h"

#include <cstdio>
#include <cstring>

namespace inkband::render {

// Reads up to eight leading bytes, closes the file and hands the path, not the stream, to the PNG,
// TIFF or PNM reader.
bool ReadImage(const std::string &path, PageImage *page, std::string *error) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  // Each test first checks how many bytes were read, so a short or empty file falls through to the
  // error.
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
    return ReadPng(path, page, error);
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
    return ReadTiff(path, page, error);
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '7')
    return ReadPnm(path, page, error);
  *error = path + ": not a PNG, PNM or TIFF image";
  return false;
}

} // namespace inkband::render
