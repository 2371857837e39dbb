// JPEG files of every kind the reader takes, written with libjpeg in the
// tests: gray, YCbCr (4:4:4 or 4:2:0), CMYK with or without Adobe's APP14
// marker (with it the samples are stored inverted, as Adobe's files hold
// them), YCCK, progressive, with a JFIF density and with APP2 markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/page_image.h"

namespace inkband::testing {

struct JpegWriting {
  int quality = 90;
  bool progressive = false;
  bool subsampled = false;                     // 4:2:0 chroma; else 4:4:4
  bool adobe = false;                          // CMYK: an APP14 marker, samples stored inverted
  bool ycck = false;                           // CMYK as YCCK (always with the marker, inverted)
  int pixelsPerInch = 0;                       // JFIF density (gray and RGB only); 0: aspect only
  std::vector<std::vector<uint8_t>> app2 = {}; // APP2 markers' payloads, in order
};

// The page (Gray, Rgb or Cmyk ink amounts) as a JPEG; false on failure.
[[nodiscard]] bool WriteJpeg(const std::string &path, const engine::PageImage &page,
                             const JpegWriting &how = {});

// The APP2 ICC_PROFILE payloads of a profile cut into chunks of at most
// chunkBytes, numbered 1 .. n of n.
[[nodiscard]] std::vector<std::vector<uint8_t>> IccChunks(const std::vector<uint8_t> &profile,
                                                          size_t chunkBytes = 65519);

// Rewrites the declared size in the file's frame header (SOF0 or SOF2);
// false when there is none.
[[nodiscard]] bool SetJpegSize(const std::string &path, int width, int height);

} // namespace inkband::testing
