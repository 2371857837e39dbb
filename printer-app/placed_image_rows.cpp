// Source rows in order, each resampled across once, lines blended down.
#include "placed_image_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/render_kernel_path.h"

namespace inkband::papp {

namespace engine = inkband::engine;

namespace {

// The two loops every line goes through, over each visible column's
// channels. The same integer code is built twice, plain and for AVX2 where
// the compiler vectorizes the blend (32-bit multiplies SSE2 lacks): the
// same bytes either way.
template <int Channels>
[[gnu::always_inline]] inline void AcrossBody(const uint8_t *paged, const SamplePoint *columns,
                                              size_t count, uint16_t *values) {
  // Each sample becomes a * (256 - share) + b * share. The weights add up to 256, so the largest
  // result is 255 * 256 = 65280, which still fits 16 bits. With a = 100, b = 200 and share 64 it
  // is 19200 + 12800 = 32000, that is 125 in 1/256 steps.
  for (size_t i = 0; i < count; ++i) {
    const SamplePoint p = columns[i];
    const uint8_t *a = paged + static_cast<size_t>(p.first) * Channels;
    const uint8_t *b = paged + static_cast<size_t>(p.second) * Channels;
    const unsigned keep = 256u - static_cast<unsigned>(p.share);
    const unsigned take = static_cast<unsigned>(p.share);
    for (int c = 0; c < Channels; ++c)
      values[i * Channels + static_cast<size_t>(c)] =
          static_cast<uint16_t>(a[c] * keep + b[c] * take);
  }
}

// The weights of both passes multiply to 65536, so adding 32768 and shifting by 16 rounds once,
// here at the end. The sum stays below 2^24. With g = 0 and a first row holding 256 * v the result
// is exactly v, which keeps nearest sampling lossless.
[[gnu::always_inline]] inline void DownBody(const uint16_t *first, const uint16_t *second,
                                            size_t count, unsigned g, uint8_t *out) {
  const unsigned keep = 256u - g;
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>((first[i] * keep + second[i] * g + 32768u) >> 16);
}

// Turns the run-time channel count into a template constant, so the inner loop has a fixed length.
// Counts other than 1 and 3 write nothing.
void AcrossPlain(int channels, const uint8_t *paged, const SamplePoint *columns, size_t count,
                 uint16_t *values) {
  if (channels == 3)
    AcrossBody<3>(paged, columns, count, values);
  else if (channels == 1)
    AcrossBody<1>(paged, columns, count, values);
}

void DownPlain(const uint16_t *first, const uint16_t *second, size_t count, unsigned g,
               uint8_t *out) {
  DownBody(first, second, count, g, out);
}

#if INKBAND_RENDER_AVX2
// The always_inline body is compiled into this function and so takes on its AVX2 target. It may
// run only where the processor has AVX2, which avx2_ decides.
INKBAND_RENDER_TARGET_AVX2 void AcrossAvx2(int channels, const uint8_t *paged,
                                           const SamplePoint *columns, size_t count,
                                           uint16_t *values) {
  if (channels == 3)
    AcrossBody<3>(paged, columns, count, values);
  else if (channels == 1)
    AcrossBody<1>(paged, columns, count, values);
}

INKBAND_RENDER_TARGET_AVX2 void DownAvx2(const uint16_t *first, const uint16_t *second,
                                         size_t count, unsigned g, uint8_t *out) {
  DownBody(first, second, count, g, out);
}
constexpr auto AcrossFast = AcrossAvx2;
constexpr auto DownFast = DownAvx2;
#else
// Without the AVX2 build the fast names still exist, so the calls below need no #if.
constexpr auto AcrossFast = AcrossPlain;
constexpr auto DownFast = DownPlain;
#endif

} // namespace

// placed must be above zero, as both branches divide by it. Results never decrease as d grows, and
// Fetch depends on that because the reader cannot go back.
SamplePoint SampleAt(Sampling sampling, int64_t d, int64_t placed, int source) {
  SamplePoint p;
  if (sampling == Sampling::Nearest) {
    p.first = p.second =
        static_cast<int>(std::min<int64_t>((2 * d + 1) * source / (2 * placed), source - 1));
    return p;
  }
  const int64_t centre = (2 * d + 1) * source - placed; // 2D times the source position
  // at is the source position in 1/256 pixels. For source 4, placed 8 and d = 3, centre is 28 - 8
  // = 20 and at is 320: first 1, share 64, position 1.25. At d = 0 centre is -4, held at pixel 0.
  const int64_t at = centre <= 0 ? 0 : centre * 128 / placed;
  p.first = static_cast<int>(std::min<int64_t>(at >> 8, source - 1));
  p.share = p.first == source - 1 ? 0 : static_cast<int>(at & 255);
  p.second = std::min(p.first + 1, source - 1);
  return p;
}

PlacedImageRows::PlacedImageRows(image::ImageReader &reader, const ImageColour &colour,
                                 const ImagePlacement &placement, int pageWidth, int pageHeight,
                                 engine::ColorModel pageModel, Sampling sampling,
                                 std::function<bool()> stop)
    : reader_(reader), colour_(colour), placement_(placement), pageWidth_(pageWidth),
      pageHeight_(pageHeight), channels_(engine::ChannelsOf(pageModel)), sampling_(sampling),
      stop_(std::move(stop)), sourceWidth_(reader.Info().width),
      sourceHeight_(reader.Info().height) {
  // Clips the image to the page, in 64 bits so that x + width cannot overflow. With x = -20, width
  // 50 and a page of 100, from_ is 0 and to_ is 30, and the first visible column samples d = 20.
  from_ = static_cast<int>(std::clamp<int64_t>(placement_.x, 0, pageWidth_));
  to_ = static_cast<int>(
      std::clamp<int64_t>(int64_t{placement_.x} + placement_.width, 0, pageWidth_));
  for (int x = from_; x < to_; ++x)
    columns_.push_back(SampleAt(sampling_, x - placement_.x, placement_.width, sourceWidth_));
  raw_.resize(static_cast<size_t>(sourceWidth_) * engine::ChannelsOf(reader.Info().model));
  paged_.resize(static_cast<size_t>(sourceWidth_) * static_cast<size_t>(channels_));
  for (Kept &kept : kept_)
    kept.values.resize(columns_.size() * static_cast<size_t>(channels_));
#if INKBAND_RENDER_AVX2
  avx2_ = engine::ActiveRenderPath() == engine::RenderPath::Avx2;
#endif
}

// An unused slot has row -1, which no sampled row equals.
const PlacedImageRows::Kept *PlacedImageRows::Find(int row) const {
  for (const Kept &kept : kept_)
    if (kept.row == row)
      return &kept;
  return nullptr;
}

// Reads on to source row `row` and keeps it resampled across, in the slot
// that does not hold `keep`.
bool PlacedImageRows::Fetch(int row, const Kept *keep, std::string *error) {
  auto fail = [&] {
    *error +=
        " (source row " + std::to_string(next_ + 1) + " of " + std::to_string(sourceHeight_) + ")";
    return false;
  };
  // Rows passed over are read but neither converted nor resampled. stop_ is asked once per 64 rows
  // here, and the emptied error tells the caller this was a stop and not a read failure.
  while (next_ < row) {
    if (next_ % 64 == 63 && stop_ && stop_()) {
      error->clear();
      return false;
    }
    if (!reader_.ReadRows(raw_.data(), raw_.size(), 1, error))
      return fail();
    ++next_;
  }
  if (!reader_.ReadRows(raw_.data(), raw_.size(), 1, error))
    return fail();
  ++next_;
  colour_.Convert(raw_.data(), paged_.data(), sourceWidth_);
  // With keep null the first slot is overwritten. Otherwise the row the caller still needs
  // survives.
  Kept &slot = &kept_[0] == keep ? kept_[1] : kept_[0];
  slot.row = row;
  (avx2_ ? AcrossFast : AcrossPlain)(channels_, paged_.data(), columns_.data(), columns_.size(),
                                     slot.values.data());
  return true;
}

bool PlacedImageRows::NextLine(uint8_t *line, std::string *error) {
  const size_t lineBytes = static_cast<size_t>(pageWidth_) * static_cast<size_t>(channels_);
  const int y = line_++;
  const int64_t d = int64_t{y} - placement_.y;
  // Margin lines touch no source row. The line counter has already moved on, so each call stands
  // for one page line.
  if (y >= pageHeight_ || d < 0 || d >= placement_.height || columns_.empty()) {
    std::memset(line, 255, lineBytes);
    return true;
  }
  const SamplePoint down = SampleAt(sampling_, d, placement_.height, sourceHeight_);
  const Kept *first = Find(down.first);
  // When enlarging, neighbouring lines often share both rows and nothing is read. When reducing,
  // Fetch skips ahead. On the last source row second equals first, so no row past the end is asked
  // for.
  if (!first) {
    if (!Fetch(down.first, Find(down.second), error))
      return false;
    first = Find(down.first);
  }
  const Kept *second = Find(down.second);
  if (!second) {
    if (!Fetch(down.second, first, error))
      return false;
    second = Find(down.second);
    first = Find(down.first);
  }
  const size_t channels = static_cast<size_t>(channels_);
  std::memset(line, 255, static_cast<size_t>(from_) * channels);
  uint8_t *out = line + static_cast<size_t>(from_) * channels;
  (avx2_ ? DownFast : DownPlain)(first->values.data(), second->values.data(), first->values.size(),
                                 static_cast<unsigned>(down.share), out);
  // first->values ends at column to_, so this whitens the rest of the line.
  std::memset(out + first->values.size(), 255, lineBytes - static_cast<size_t>(to_) * channels);
  return true;
}

} // namespace inkband::papp
