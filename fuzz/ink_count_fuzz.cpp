// Fuzzes the ink counter: the first three bytes choose the job (media
// class, quality class, plane set) and how the stream is cut into pieces,
// the rest is the stream.
//
// Oracle:
// - nothing crashes, reads out of bounds or leaks;
// - the counter fed the stream in pieces counts what it counts fed it whole;
// - when DecodeStream reads the stream without a fault, the counter counts
//   every page CountInk counts of the decoded pages, dot for dot.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "inkband/inkband.h"
#include "inkband/inkband_config.h"
#include "stream/ink_count.h"
#include "stream/stream_parser.h"

using inkband::fuzz::FuzzInput;
namespace stream = inkband::stream;

namespace {

bool SameInk(const stream::PageInk &a, const stream::PageInk &b) {
  if (a.width != b.width || a.height != b.height || a.planes.size() != b.planes.size())
    return false;
  for (size_t p = 0; p < a.planes.size(); ++p)
    if (a.planes[p].dots != b.planes[p].dots || a.planes[p].ink != b.planes[p].ink ||
        a.planes[p].levelCount != b.planes[p].levelCount)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  InkbandJobSelection selection{};
  selection.mode = INKBAND_MODE_FIRST;
  selection.mediaCode = InkbandMediaCodeOf(static_cast<int>(in.Below(INKBAND_MEDIA_CLASS_COUNT)));
  selection.qualityCode =
      InkbandQualityCodeOf(static_cast<int>(in.Below(INKBAND_QUALITY_CLASS_COUNT)));
  const uint8_t cut = in.U8();
  selection.planeSet = cut & 1;
  const size_t piece = 1 + (cut >> 1); // 1 to 128 bytes
  InkbandJobConfig config{};
  stream::InkLayout layout; // none: the colour set's planes, plain
  stream::PlaneLayout decoderLayout;
  if (InkbandConfigOf(&selection, &config) == 0) {
    layout = stream::InkLayoutOf(config);
    decoderLayout.planeCount = config.planeCount;
    for (int p = 0; p < config.planeCount; ++p)
      decoderLayout.planeTypes.push_back(config.planes[p].coding);
  }
  const std::span<const uint8_t> bytes = in.Rest();

  stream::InkCounter whole(layout), pieces(layout);
  whole.Feed(bytes);
  for (size_t at = 0; at < bytes.size(); at += piece)
    pieces.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
  INKBAND_FUZZ_CHECK(whole.Pages().size() == pieces.Pages().size());
  INKBAND_FUZZ_CHECK(whole.Fault().has_value() == pieces.Fault().has_value());
  INKBAND_FUZZ_CHECK(whole.Pending() == pieces.Pending());
  for (size_t n = 0; n < whole.Pages().size(); ++n)
    INKBAND_FUZZ_CHECK(SameInk(whole.Pages()[n], pieces.Pages()[n]));

  const stream::DecodedStream decoded = stream::DecodeStream(bytes, decoderLayout);
  if (!decoded.ok())
    return 0;
  INKBAND_FUZZ_CHECK(!whole.Fault() && whole.Pending() == 0);
  INKBAND_FUZZ_CHECK(whole.Pages().size() == decoded.pages.size());
  for (size_t n = 0; n < decoded.pages.size(); ++n)
    INKBAND_FUZZ_CHECK(SameInk(stream::CountInk(decoded.pages[n], layout), whole.Pages()[n]));
  return 0;
}
