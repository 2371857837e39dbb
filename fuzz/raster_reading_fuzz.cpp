// Fuzzes the CUPS filter's raster reading: arbitrary bytes as a raster
// stream through libcups, every page header through the filter's header
// check, and the lines of each accepted page through its row conversion.
//
// Oracle:
// - nothing crashes, reads out of bounds or leaks, whatever the header
//   words hold (colour spaces and orders outside libcups's enums included);
// - an accepted header describes a page of 1..32767 pixels a line, at most
//   the hosts' tallest page, and a line length that agrees with its depth;
//   a refused one has a message.
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/job_options.h"
#include "raster_format.h"

namespace {

struct Source {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
};

ssize_t ReadSource(void *context, unsigned char *buffer, size_t length) {
  Source &s = *static_cast<Source *>(context);
  const size_t n = std::min(length, s.size - s.at);
  std::memcpy(buffer, s.data + s.at, n);
  s.at += n;
  return static_cast<ssize_t>(n);
}

// Lines read of one page at most, to keep each input quick.
constexpr int kMaxLines = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Source source{data, size};
  cups_raster_t *raster = cupsRasterOpenIO(ReadSource, &source, CUPS_RASTER_READ);
  if (!raster)
    return 0;
  cups_page_header2_t header;
  for (int page = 0; page < 4 && cupsRasterReadHeader2(raster, &header); ++page) {
    inkband::filter::RasterFormat format;
    std::string error;
    if (!inkband::filter::RasterFormatOf(header, &format, &error)) {
      INKBAND_FUZZ_CHECK(!error.empty());
      continue;
    }
    INKBAND_FUZZ_CHECK(format.width >= 1 && format.width <= 32767 && format.height >= 1 &&
                       format.height <= inkband::host::kMaxPageLines);
    INKBAND_FUZZ_CHECK(format.bytesPerLine == header.cupsBytesPerLine);
    std::vector<uint8_t> line(format.bytesPerLine);
    std::vector<uint8_t> samples(static_cast<size_t>(format.width) *
                                 static_cast<size_t>(inkband::engine::ChannelsOf(format.model)));
    for (int y = 0; y < format.height && y < kMaxLines; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) !=
          line.size())
        break;
      inkband::filter::ConvertRow(format, line.data(), samples.data());
    }
  }
  cupsRasterClose(raster);
  return 0;
}
