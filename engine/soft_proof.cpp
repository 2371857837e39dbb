// The ink laid over an area, and its proof through the printer's profile.
#include "engine/soft_proof.h"

#include <algorithm>

#include "engine/halftone.h"

namespace inkband::engine {

namespace {

// The rows the wide box reaches, and the one it has just left.
constexpr int kRing = 2 * kProofFlatReach + 2;

// Sums across each pixel's box of reach columns, clipped at the row's ends:
// down holds width pixels of C sums, out gets them. A pixel's channels side
// by side, the box moving one column a step.
template <size_t C> void SumAcrossOf(const int32_t *down, int width, int reach, int32_t *out) {
  int32_t sum[C] = {};
  for (int x = 0; x < std::min(reach, width); ++x)
    for (size_t ch = 0; ch < C; ++ch)
      sum[ch] += down[static_cast<size_t>(x) * C + ch];
  for (int x = 0; x < width; ++x) {
    if (x + reach < width)
      for (size_t ch = 0; ch < C; ++ch)
        sum[ch] += down[static_cast<size_t>(x + reach) * C + ch];
    if (x - reach - 1 >= 0)
      for (size_t ch = 0; ch < C; ++ch)
        sum[ch] -= down[static_cast<size_t>(x - reach - 1) * C + ch];
    for (size_t ch = 0; ch < C; ++ch)
      out[static_cast<size_t>(x) * C + ch] = sum[ch];
  }
}

void SumAcross(const int32_t *down, int width, size_t channels, int reach, int32_t *out) {
  if (channels == 1)
    SumAcrossOf<1>(down, width, reach, out);
  else if (channels == 4)
    SumAcrossOf<4>(down, width, reach, out);
  else
    SumAcrossOf<6>(down, width, reach, out);
}

int Span(int at, int reach, int size) {
  return std::min(size - 1, at + reach) - std::max(0, at - reach) + 1;
}

} // namespace

InkAreaEstimate::InkAreaEstimate(std::span<const PlaneSpec> planes, int width, int height,
                                 int bitsPerPixel, DeviceInks inks)
    : planes_(planes.begin(), planes.end()), width_(std::max(width, 0)),
      height_(std::max(height, 0)), bitsPerPixel_(bitsPerPixel),
      channels_(inks == DeviceInks::Black       ? 1
                : inks == DeviceInks::CmykLight ? 6
                                                : 4),
      inks_(inks) {
  for (const PlaneSpec &plane : planes_)
    shares_.push_back(DeviceSharesOf(plane.ink, inks));
  const size_t row = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
  rows_.assign(row * kRing, 0);
  for (size_t b = 0; b < kBoxes; ++b) {
    down_[b].assign(row, 0);
    box_[b].assign(row, 0);
  }
  device_.assign(row, 0);
  for (size_t p = 0; p < planes_.size(); ++p) {
    const int top = planes_[p].levelCount > 1 ? planes_[p].levelCount - 1 : 1;
    for (size_t ch = 0; ch < 6; ++ch)
      step_[ch] = std::max<int64_t>(step_[ch], int64_t{shares_[p][ch]} * 256 / top);
  }
}

void InkAreaEstimate::AddRow(std::span<const uint8_t *const> rows,
                             const std::function<void(const uint16_t *device)> &ready) {
  if (rowsIn_ >= height_)
    return;
  const size_t channels = static_cast<size_t>(channels_), size = device_.size();
  // Each pixel's amounts, not yet cut at full ink: a light ink over its
  // full dark ink still adds to the area's ink.
  int32_t *amounts = &rows_[static_cast<size_t>(rowsIn_ % kRing) * size];
  std::fill(amounts, amounts + size, 0);
  for (size_t p = 0; p < planes_.size() && p < rows.size(); ++p) {
    const uint8_t *row = rows[p];
    if (!row)
      continue;
    const int top = planes_[p].levelCount > 1 ? planes_[p].levelCount - 1 : 1;
    // Each ink the plane lays (one, or two for red and green), by level.
    for (size_t ch = 0; ch < channels; ++ch) {
      if (shares_[p][ch] == 0)
        continue;
      int32_t perLevel[16];
      for (int level = 0; level < 16; ++level)
        perLevel[level] = shares_[p][ch] * 256 * std::min(level, top) / top;
      int32_t *a = amounts + ch;
      for (int x = 0; x < width_; ++x)
        a[static_cast<size_t>(x) * channels] += perLevel[LevelAt(row, x, bitsPerPixel_) & 15];
    }
  }
  ++rowsIn_;
  // A row is ready once the rows of its wide box below it are in.
  while (rowsOut_ < rowsIn_ && (rowsOut_ + kProofFlatReach < rowsIn_ || rowsIn_ == height_))
    Emit(rowsOut_++, ready);
}

void InkAreaEstimate::Emit(int y, const std::function<void(const uint16_t *device)> &ready) {
  const size_t channels = static_cast<size_t>(channels_), size = device_.size();
  // The column sums follow the rows down: what came into each box since the
  // row before, less what left it.
  for (size_t b = 0; b < kBoxes; ++b) {
    const int reach = kProofReaches[b];
    int32_t *down = down_[b].data();
    auto add = [&](int row, bool in) {
      if (row < 0 || row >= height_)
        return;
      const int32_t *a = &rows_[static_cast<size_t>(row % kRing) * size];
      if (in)
        for (size_t i = 0; i < size; ++i)
          down[i] += a[i];
      else
        for (size_t i = 0; i < size; ++i)
          down[i] -= a[i];
    };
    if (y == 0)
      for (int r = 0; r < reach; ++r)
        add(r, true);
    add(y + reach, true);
    add(y - reach - 1, false);
    SumAcross(down_[b].data(), width_, channels, reach, box_[b].data());
  }
  std::array<int64_t, kBoxes> rows{};
  for (size_t b = 0; b < kBoxes; ++b)
    rows[b] = Span(y, kProofReaches[b], height_);
  constexpr int64_t kFull = 255 * 256;
  for (int x = 0; x < width_; ++x) {
    const size_t at = static_cast<size_t>(x) * channels;
    std::array<int64_t, kBoxes> count{};
    for (size_t b = 0; b < kBoxes; ++b)
      count[b] = rows[b] * Span(x, kProofReaches[b], width_);
    // The widest box whose mean the next smaller one's agrees with, in every
    // ink (compared as sum * other count, in whole numbers).
    size_t b = 0;
    for (; b + 1 < kBoxes; ++b) {
      bool agree = true;
      for (size_t ch = 0; ch < channels && agree; ++ch) {
        const int64_t apart =
            int64_t{box_[b][at + ch]} * count[b + 1] - int64_t{box_[b + 1][at + ch]} * count[b];
        agree = (apart < 0 ? -apart : apart) * 16 <=
                step_[ch] * kProofAgreement[b] * count[b] * count[b + 1];
      }
      if (agree)
        break;
    }
    // The box's mean in 16 bits (a multiplication, not a division a sample).
    const double scale = 65535.0 / static_cast<double>(count[b] * kFull);
    for (size_t ch = 0; ch < channels; ++ch) {
      const int v = std::min(65535, static_cast<int>(box_[b][at + ch] * scale + 0.5));
      device_[at + ch] = static_cast<uint16_t>(inks_ == DeviceInks::Black ? 65535 - v : v);
    }
  }
  ready(device_.data());
}

SoftProof::SoftProof(ColourJob &job, std::span<const PlaneSpec> planes, int width, int height,
                     int bitsPerPixel)
    : job_(job), estimate_(planes, width, height, bitsPerPixel, job.Inks()),
      width_(std::max(width, 0)), height_(std::max(height, 0)),
      device_(static_cast<size_t>(width_) * static_cast<size_t>(estimate_.Channels()) * kBandRows),
      rgb_(static_cast<size_t>(width_) * 3 * kBandRows) {}

SoftProof::~SoftProof() = default;

bool SoftProof::AddRow(std::span<const uint8_t *const> rows,
                       const std::function<bool(const uint8_t *rgb, std::string *error)> &write,
                       std::string *error) {
  const size_t rowSamples = static_cast<size_t>(width_) * static_cast<size_t>(estimate_.Channels());
  bool ok = true;
  estimate_.AddRow(rows, [&](const uint16_t *device) {
    std::copy(device, device + rowSamples,
              device_.begin() + static_cast<long>(rowSamples) * banded_);
    ++banded_;
    ++emitted_;
    if (banded_ == kBandRows)
      ok = ok && Flush(write, error);
  });
  if (ok && emitted_ == height_ && banded_ > 0)
    ok = Flush(write, error);
  return ok;
}

bool SoftProof::Flush(const std::function<bool(const uint8_t *rgb, std::string *error)> &write,
                      std::string *error) {
  const size_t rowSamples = static_cast<size_t>(width_) * static_cast<size_t>(estimate_.Channels());
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  const int rows = banded_;
  banded_ = 0;
  // The first row on this thread: it makes the transform, which the others share.
  if (!job_.ProofWideRow(device_.data(), rgb_.data(), width_, error))
    return false;
  if (rows > 1) {
    if (!pool_)
      pool_ = std::make_unique<WorkerPool>(std::min(ThreadCountFor(0), 8));
    pool_->Run(rows - 1, [&](int task, int) {
      std::string ignored; // the transform exists: converting cannot fail
      (void)job_.ProofWideRow(device_.data() + rowSamples * static_cast<size_t>(task + 1),
                              rgb_.data() + rowBytes * static_cast<size_t>(task + 1), width_,
                              &ignored);
    });
  }
  for (int r = 0; r < rows; ++r)
    if (!write(rgb_.data() + rowBytes * static_cast<size_t>(r), error))
      return false;
  return true;
}

} // namespace inkband::engine
