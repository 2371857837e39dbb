// Picks the reader by the file's first bytes; the whole-page convenience.
#include "image/image_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace inkband::image {

using engine::ChannelsOf;
using engine::PageImage;

// Sniffs a file's leading bytes and hands its path, not the open stream, to the reader for that
// format. The probe stream is closed before any reader starts, so a reader begins at the first
// byte. ReadImage builds on this: it opens with the widest limits, checks the decoded size against
// its own bound, then has all rows read in one call.
std::unique_ptr<ImageReader> OpenImage(const std::string &path, int maxWidth, int maxHeight,
                                       std::string *error, size_t maxWholeBytes) {
  struct stat st {};
  // A failed stat is not reported here; fopen below then fails too and gives the reason.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder, not an image";
    return nullptr;
  }
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  const bool readFailed = std::ferror(f) != 0;
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (readFailed) {
    *error = path + ": cannot read: " + std::strerror(err);
    return nullptr;
  }
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
    return OpenPng(path, maxWidth, maxHeight, error, maxWholeBytes);
  // Start of image, then any marker.
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
    return OpenJpeg(path, maxWidth, maxHeight, error, maxWholeBytes);
  // Little- and big-endian TIFF, then BigTIFF ('+'). memcmp is needed because the signatures
  // contain NULs.
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0 ||
                   std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0))
    return OpenTiff(path, maxWidth, maxHeight, error);
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '7')
    return OpenPnm(path, maxWidth, maxHeight, error);
  *error =
      path + (got == 0 ? ": empty file, not an image" : ": not a PNG, JPEG, PNM or TIFF image");
  return nullptr;
}

bool ReadImage(const std::string &path, PageImage *page, std::string *error, size_t maxBytes) {
  std::unique_ptr<ImageReader> reader = OpenImage(path, kMaxImageSide, kMaxImageSide, error);
  if (!reader)
    return false;
  const ImageInfo &info = reader->Info();
  const size_t rowBytes = static_cast<size_t>(info.width) * ChannelsOf(info.model);
  // 10000x9000 RGB takes 270,000,000 bytes, over the default 268,435,456, and is refused; the same
  // size in gray passes.
  if (rowBytes * static_cast<size_t>(info.height) > maxBytes) {
    *error = path + ": " + std::to_string(info.width) + "x" + std::to_string(info.height) +
             " pixels is too large to hold whole";
    return false;
  }
  page->width = info.width;
  page->height = info.height;
  page->model = info.model;
  page->samples.assign(rowBytes * static_cast<size_t>(info.height), 0);
  // Rows are packed, with no padding between them. On failure the page keeps its size and partly
  // filled samples, so only a true result makes it usable.
  return reader->ReadRows(page->samples.data(), rowBytes, info.height, error);
}

} // namespace inkband::image
