// Writing pictures: PNG through libpng (previews, plane dumps, the demo page)
// and CMYK or RGB TIFF through libtiff (test and sample pages). PNG files go
// through an OutputFile, so a failed write leaves what was there before.
#pragma once

#include <png.h>

#include <cstdint>
#include <span>
#include <string>

#include "engine/page_image.h"
#include "host/output_file.h"

namespace inkband::image {

// An 8-bit gray or RGB PNG written row by row, so that no picture has to be
// held whole. Open, the rows by WriteRow, Finish, Commit; destroyed before
// Commit succeeds, it leaves the target as it was.
class PngRowWriter {
public:
  PngRowWriter() = default;
  ~PngRowWriter();
  PngRowWriter(const PngRowWriter &) = delete;
  PngRowWriter &operator=(const PngRowWriter &) = delete;

  // model Gray or Rgb (the ink models are refused).
  [[nodiscard]] bool Open(const std::string &path, int width, int height, engine::ColorModel model,
                          std::string *error);
  // width * engine::ChannelsOf(model) bytes.
  [[nodiscard]] bool WriteRow(const uint8_t *row, std::string *error);
  // Rows not written are written white, then the file is closed.
  [[nodiscard]] bool Finish(std::string *error);
  // Puts the finished file in place (see OutputFile::Commit).
  [[nodiscard]] bool Commit(std::string *error) { return file_.Commit(error); }

private:
  [[nodiscard]] bool Fail(std::string *error);
  void Destroy();

  host::OutputFile file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int width_ = 0, height_ = 0, rowsWritten_ = 0;
  engine::ColorModel model_ = engine::ColorModel::Gray;
  char message_[200] = {};
};

// 8-bit PNG of a Gray or Rgb page (the ink models are refused). False with *error set
// on failure.
[[nodiscard]] bool WritePng(const std::string &path, const engine::PageImage &page,
                            std::string *error);

// 8-bit TIFF of any page; ink amounts become a separated (ink) TIFF.
[[nodiscard]] bool WriteTiff(const std::string &path, const engine::PageImage &page,
                             std::string *error);

} // namespace inkband::image
