// Fuzzes the JPEG reader with arbitrary files and limits (image_reader_fuzz.h
// holds the oracle), with a bound on what a progressive image may buffer
// that small inputs can pass: the refusal and the buffered path both run.
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return inkband::fuzz::FuzzImageReader(
      [](const std::string &path, int maxWidth, int maxHeight, std::string *error) {
        return inkband::image::OpenJpeg(path, maxWidth, maxHeight, error, size_t{4} << 20);
      },
      data, size);
}
