// Raster rows through libcups or straight from the file.
#include "raster_page_rows.h"

#include "raster_file_rows.h"

namespace inkband::filter {
namespace {

// Rows of other layouts pass through untouched. For Black8 each row is both source and
// destination, so no second buffer is needed.
void BlackToGray(const RasterFormat &format, uint8_t *rows, size_t stride, int count) {
  if (format.layout != RasterLayout::Black8)
    return;
  for (int i = 0; i < count; ++i) {
    uint8_t *row = rows + stride * static_cast<size_t>(i);
    ConvertRow(format, row, row);
  }
}

} // namespace

size_t SampleBytesOf(const RasterFormat &format) {
  return static_cast<size_t>(format.width) * static_cast<size_t>(engine::ChannelsOf(format.model));
}

// line_ stays empty when a raster line is exactly as long as its samples, and Read then fills the
// caller's rows directly. A 13-byte line for 100 samples goes through line_ instead.
RasterStreamRows::RasterStreamRows(cups_raster_t *raster, const RasterFormat &format,
                                   const std::atomic<bool> &cancelled)
    : raster_(raster), format_(format), cancelled_(cancelled),
      line_(format.bytesPerLine == SampleBytesOf(format) ? 0 : format.bytesPerLine) {}

// The row index is ignored because libcups only moves forward, so calls must come in page order.
int RasterStreamRows::Read(uint8_t *into, size_t stride, int, int count) {
  const auto bytes = static_cast<unsigned>(format_.bytesPerLine);
  for (int i = 0; i < count; ++i) {
    if (cancelled_)
      return i;
    uint8_t *row = into + stride * static_cast<size_t>(i);
    // A row cut short is not counted, though its buffer may be partly written.
    if (cupsRasterReadPixels(raster_, line_.empty() ? row : line_.data(), bytes) != bytes)
      return i;
    if (!line_.empty())
      ConvertRow(format_, line_.data(), row);
  }
  return count;
}

void RasterStreamRows::Prepare(uint8_t *rows, size_t stride, int count) const {
  BlackToGray(format_, rows, stride, count);
}

RasterFileRows::RasterFileRows(int fd, long long pageStart, const RasterFormat &format,
                               const std::atomic<bool> &cancelled)
    : fd_(fd), pageStart_(pageStart), format_(format), cancelled_(cancelled) {}

int RasterFileRows::Read(uint8_t *into, size_t stride, int first, int count) {
  const size_t rowBytes = SampleBytesOf(format_);
  // One read covers all the rows, so they must lie back to back in memory too.
  if (cancelled_ || stride != rowBytes)
    return 0;
  int error = 0;
  const long long got = ReadFileBytes(fd_, pageStart_ + static_cast<long long>(rowBytes) * first,
                                      into, rowBytes * static_cast<size_t>(count), &error);
  if (got < 0) {
    int none = 0;
    // Pipeline threads may fail together; the exchange succeeds only while error_ is 0, keeping
    // the first errno.
    error_.compare_exchange_strong(none, error);
    return 0;
  }
  // Division drops a partial last row: 2500 bytes of 1000-byte rows count as 2.
  return static_cast<int>(got / static_cast<long long>(rowBytes));
}

void RasterFileRows::Prepare(uint8_t *rows, size_t stride, int count) const {
  BlackToGray(format_, rows, stride, count);
}

} // namespace inkband::filter
