// Fuzzes the TIFF reader with arbitrary files and limits (image_reader_fuzz.h
// holds the oracle).
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return inkband::fuzz::FuzzImageReader(inkband::image::OpenTiff, data, size);
}
