// A CUPS raster page's rows for the page pipeline (host/page_pipeline.h):
// through libcups in page order, or, for an uncompressed page of a file,
// straight from the file on the pipeline's threads (raster_file_rows.h).
// Eight-bit chunked rows are taken as they are read, black ink amounts made
// grey values in place on the pipeline's threads; other layouts are turned
// into samples as they are read.
#pragma once

#include <cups/raster.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/row_source.h"
#include "raster_format.h"

namespace inkband::filter {

// The samples of a row of the format: width * ChannelsOf(model) bytes.
[[nodiscard]] size_t SampleBytesOf(const RasterFormat &format);

class RasterStreamRows : public host::RowSource {
public:
  // cancelled ends the page at the row it is set on.
  RasterStreamRows(cups_raster_t *raster, const RasterFormat &format,
                   const std::atomic<bool> &cancelled);
  int Read(uint8_t *into, size_t stride, int first, int count) override;
  void Prepare(uint8_t *rows, size_t stride, int count) const override;

private:
  cups_raster_t *raster_;
  const RasterFormat &format_;
  const std::atomic<bool> &cancelled_;
  std::vector<uint8_t> line_; // a raster line that is not yet samples
};

class RasterFileRows : public host::RowSource {
public:
  // The page's rows lie from pageStart of the file fd on.
  RasterFileRows(int fd, long long pageStart, const RasterFormat &format,
                 const std::atomic<bool> &cancelled);
  int Read(uint8_t *into, size_t stride, int first, int count) override;
  [[nodiscard]] bool ReadsAnywhere() const override { return true; }
  void Prepare(uint8_t *rows, size_t stride, int count) const override;
  // errno of a failed read, 0 if none.
  [[nodiscard]] int ReadError() const { return error_; }

private:
  int fd_;
  long long pageStart_;
  const RasterFormat &format_;
  const std::atomic<bool> &cancelled_;
  std::atomic<int> error_{0};
};

} // namespace inkband::filter
