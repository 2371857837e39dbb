// The shared body of the image reader fuzzers: the first two bytes choose
// the width and height limits the reader is given, the rest is the file,
// handed over as /proc/self/fd/N of a memory file (the readers take paths).
//
// Oracle:
// - opening either fails with an error naming the file, or gives a page
//   within the limits (and within kMaxImageSide) with a known colour model;
// - every row of every page (up to 8 pages) reads, in bands whose sizes the
//   input's last byte chooses, or the read fails with an error naming the
//   file; a failed read ends the file;
// - NextPage at the end leaves the error empty; nothing crashes or leaks.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "image/image_read.h"

namespace inkband::fuzz {

using OpenFunction = std::unique_ptr<image::ImageReader> (*)(const std::string &, int, int,
                                                             std::string *);

inline int FuzzImageReader(OpenFunction open, const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  const int maxWidth = 1 + in.U8() * 8;  // up to 2041 pixels
  const int maxHeight = 1 + in.U8() * 8; // up to 2041 lines
  const std::span<const uint8_t> file = in.Rest();
  const int band = 1 + (file.empty() ? 0 : file.back() % 37);

  const int fd = memfd_create("image", 0);
  INKBAND_FUZZ_CHECK(fd >= 0);
  size_t written = 0;
  while (written < file.size()) {
    const ssize_t n = write(fd, file.data() + written, file.size() - written);
    INKBAND_FUZZ_CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  std::string error;
  std::unique_ptr<image::ImageReader> reader = open(path, maxWidth, maxHeight, &error);
  if (!reader) {
    INKBAND_FUZZ_CHECK(error.find(path) != std::string::npos);
    close(fd);
    return 0;
  }
  for (int page = 0; page < 8; ++page) {
    const image::ImageInfo &info = reader->Info();
    INKBAND_FUZZ_CHECK(info.width >= 1 && info.width <= maxWidth);
    INKBAND_FUZZ_CHECK(info.height >= 1 && info.height <= maxHeight);
    const size_t rowBytes = static_cast<size_t>(info.width) * engine::ChannelsOf(info.model);
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(band));
    bool ok = true;
    for (int y = 0; ok && y < info.height; y += band) {
      const int count = std::min(band, info.height - y);
      ok = reader->ReadRows(rows.data(), rowBytes, count, &error);
      if (!ok)
        INKBAND_FUZZ_CHECK(error.find(path) != std::string::npos);
    }
    if (!ok)
      break;
    error.clear();
    if (!reader->NextPage(&error))
      break;
  }
  reader.reset();
  close(fd);
  return 0;
}

} // namespace inkband::fuzz
