// Fuzzes what 'inkband preview' does with a stream: the first three bytes
// choose the job (media class, quality class, plane set), the rest is the
// stream, checked against the job (coded again through the module) and
// decoded for the job's planes; each page's levels are checked and,
// when they fit and the page is within the job's limits, its rows are drawn
// as the composite and the plane pictures are.
//
// Oracle:
// - nothing crashes, reads out of bounds or leaks;
// - a page that passes the level check gives rows whose every pixel is a
//   level its plane has;
// - a refused page has a message naming its band's offset;
// - a stream that fits the job (what preview checks first) decodes to
//   levels its planes have, inside the job's widest line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/plane_check.h"
#include "cli/stream_job.h"
#include "engine/halftone.h"
#include "engine/ink_preview.h"
#include "fuzz_input.h"
#include "host/decoded_rows.h"
#include "host/job_options.h"
#include "inkband/inkband_config.h"

using inkband::fuzz::FuzzInput;
namespace cli = inkband::cli;
namespace host = inkband::host;
namespace engine = inkband::engine;
namespace stream = inkband::stream;

// Pixels drawn of one page at most, to keep each input quick.
constexpr long long kMaxPixels = 1 << 18;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  host::JobOptions options;
  options.mediaCode = static_cast<int16_t>(InkbandMediaCodeOf(in.Below(INKBAND_MEDIA_CLASS_COUNT)));
  options.qualityCode =
      static_cast<int16_t>(InkbandQualityCodeOf(in.Below(INKBAND_QUALITY_CLASS_COUNT)));
  options.altPlanes = in.Bool();
  engine::PlaneLayout layout;
  std::string error;
  if (!host::LayoutOf(options, &layout, &error))
    return 0;
  const std::span<const uint8_t> bytes = in.Rest();
  const stream::DecodedStream decoded = stream::DecodeStream(bytes, cli::DecoderLayoutOf(layout));

  const int widest = host::MaxPageWidth(layout);

  // The configuration check preview makes first: a stream it takes for this
  // job decodes to levels the planes have, inside a page of the job.
  size_t decodedBytes = 0;
  for (const stream::DecodedPage &page : decoded.pages)
    for (const stream::DecodedPlane &plane : page.planes)
      for (const auto &entry : plane.rows)
        decodedBytes += entry.second.size();
  if (decoded.ok() && !decoded.pages.empty() && decodedBytes < (size_t{1} << 22)) {
    host::JobOptions job = options;
    job.bandHeight = decoded.pages[0].bandHeight == 8 ? 8 : 16;
    job.feedMode = decoded.pages[0].feedMode == -1  ? 10
                   : decoded.pages[0].feedMode == 3 ? 2
                                                    : decoded.pages[0].feedMode;
    if (cli::FitsStream(bytes, job, layout, 0, &error)) {
      int n = 0;
      for (const stream::DecodedPage &page : decoded.pages) {
        INKBAND_FUZZ_CHECK(cli::DecodedLevelsFit(page, layout, ++n, 0, &error));
        int w = 0, h = 0;
        cli::InkExtent(page, layout.bitsPerPixel, &w, &h);
        INKBAND_FUZZ_CHECK(w <= widest);
      }
    } else {
      INKBAND_FUZZ_CHECK(!error.empty());
    }
  }

  int number = 0;
  for (const stream::DecodedPage &page : decoded.pages) {
    ++number;
    if (!cli::DecodedLevelsFit(page, layout, number, 0, &error)) {
      INKBAND_FUZZ_CHECK(error.find("at offset") != std::string::npos);
      continue;
    }
    int width = 0, height = 0;
    cli::DecodedExtent(page, layout.bitsPerPixel, &width, &height);
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width > widest || static_cast<long long>(width) * height > kMaxPixels)
      continue;
    const size_t stride = engine::RowStride(width, layout.bitsPerPixel);
    const size_t planes = layout.planes.size();
    std::vector<uint8_t> rowBytes(stride * planes), rgb(static_cast<size_t>(width) * 3),
        gray(static_cast<size_t>(width));
    std::vector<const uint8_t *> rows(planes);
    for (int y = 0; y < height; ++y) {
      for (size_t p = 0; p < planes; ++p) {
        uint8_t *row = rowBytes.data() + p * stride;
        rows[p] = host::DecodedRow(page, static_cast<int>(p), y, width, layout.bitsPerPixel, row)
                      ? row
                      : nullptr;
        if (!rows[p])
          continue;
        for (int x = 0; x < width; ++x)
          INKBAND_FUZZ_CHECK(engine::LevelAt(row, x, layout.bitsPerPixel) <
                             layout.planes[p].levelCount);
        cli::PlaneRowToGray(row, width, layout.bitsPerPixel, layout.planes[p].levelCount,
                            gray.data());
      }
      engine::CompositeInkRow(rows, layout.planes, width, layout.bitsPerPixel, rgb.data());
    }
  }
  return 0;
}
