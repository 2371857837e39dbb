// Bands of page rows to packed plane rows.
#include "render/band_renderer.h"

#include <algorithm>
#include <cstring>

namespace inkband::render {
namespace {

// Turns bands of page rows into packed rows for each plane, either by comparing ink coverage with
// blue noise masks or by error diffusion. The constructor sets up masks, buffers and worker pool
// and calls StartPage; each RenderBand call then shares its rows out to the pool through MaskRows
// or DiffuseBand and moves row_ on by the band's height. Bands must therefore come from top to
// bottom, one call at a time, with StartPage between pages, because row_ and the diffusion state
// carry over from band to band.
struct MaskPlace {
  bool inverted;
  int dx, dy;
};

// Where each ink meets the mask: hues at offsets far apart, so their dots
// overlap no more than chance has them; each light ink on the inverse of its
// dark ink's mask at the same place, so light and dark dots keep apart.
MaskPlace MaskPlaceOf(char ink) {
  // A letter without a case of its own falls to the last branch and so shares K's place.
  switch (ink) {
  case 'C':
    return {false, 0, 0};
  case 'c':
    return {true, 0, 0};
  case 'M':
    return {false, 61, 29};
  case 'm':
    return {true, 61, 29};
  case 'Y':
    return {false, 29, 93};
  case 'R':
    return {false, 45, 109};
  case 'G':
    return {false, 109, 45};
  default: // K
    return {false, 93, 61};
  }
}

const SeparationTables &TablesOf(const RenderSettings &s) {
  return s.separation ? *s.separation : DefaultSeparation();
}

} // namespace

BandRenderer::BandRenderer(const PlaneLayout &layout, int width, ColorModel model,
                           const RenderSettings &settings)
    : layout_(layout), width_(std::max(width, 0)), model_(model),
      stride_(RowStride(width_, layout.bitsPerPixel)), method_(settings.method),
      tables_(settings.separation), separator_(layout.Inks(), model, TablesOf(settings)),
      pool_(settings.pool ? settings.pool
                          : std::make_shared<WorkerPool>(ThreadCountFor(settings.threads))) {
  for (const PlaneSpec &plane : layout_.planes) {
    const MaskPlace place = MaskPlaceOf(plane.ink);
    // masks_ runs in step with layout_.planes: MaskRows looks up both with the same index.
    masks_.push_back(
        {place.inverted ? &InvertedBlueNoiseMask() : &BlueNoiseMask(), place.dx, place.dy});
  }
  const size_t planes = layout_.planes.size();
  // One buffer per worker, so tasks running at once never share one. Each holds a coverage row for
  // every plane for MaskRows; DiffuseBand uses the first width_ bytes as a row of levels.
  scratch_.resize(static_cast<size_t>(pool_->Size()));
  for (auto &s : scratch_)
    s.resize(std::max<size_t>(planes, 1) * static_cast<size_t>(width_));
  StartPage();
}

void BandRenderer::StartPage() {
  // Restarting the row count and the carried error makes a page come out the same whatever was
  // rendered before it. With a mask method diffusion_ stays empty.
  row_ = 0;
  diffusion_.clear();
  if (method_ == HalftoneMethod::ErrorDiffusion)
    for (const PlaneSpec &plane : layout_.planes)
      diffusion_.emplace_back(width_, plane.levelCount);
}

// Runs on several workers at once, each with its own range of rows. Row numbers count from the top
// of the band, for input, output and blankRows alike.
void BandRenderer::MaskRows(const uint8_t *rows, size_t rowStride, int first, int count,
                            std::span<uint8_t *const> out, uint8_t *blankRows, int worker) {
  const size_t planes = std::min(layout_.planes.size(), out.size());
  uint8_t *coverage[kInkCount * 2];
  const size_t width = static_cast<size_t>(width_);
  for (size_t p = 0; p < planes && p < std::size(coverage); ++p)
    coverage[p] = scratch_[static_cast<size_t>(worker)].data() + p * width;
  const std::span<uint8_t *const> cov(coverage, std::min(planes, std::size(coverage)));
  for (int i = first; i < first + count; ++i) {
    const size_t at = static_cast<size_t>(i) * stride_;
    const bool inked = separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_, cov);
    if (blankRows)
      blankRows[i] = inked ? 0 : 1;
    // With blankRows given, a white row is only flagged and its output bytes are left untouched,
    // so the caller must heed the flag. Without it the row is zeroed here.
    if (!inked) {
      if (!blankRows)
        for (size_t p = 0; p < planes; ++p)
          std::memset(out[p] + at, 0, stride_);
      continue;
    }
    // The mask follows the page row, not the band row, so the pattern runs on across band edges:
    // with row_ 64 and i 3, y is 67, and magenta with its dy of 29 asks for mask row 96.
    const int y = row_ + i;
    for (size_t p = 0; p < cov.size(); ++p) {
      const PlaneMask &m = masks_[p];
      ThresholdRow(cov[p], width_, layout_.planes[p].levelCount, layout_.bitsPerPixel,
                   m.mask->Row(y + m.dy), m.dx, out[p] + at);
    }
  }
}

void BandRenderer::DiffuseBand(const uint8_t *rows, size_t rowStride, int rowCount,
                               std::span<uint8_t *const> out) {
  const size_t planes = std::min(layout_.planes.size(), out.size());
  const size_t width = static_cast<size_t>(width_);
  const size_t plane = width * static_cast<size_t>(rowCount);
  // Plane after plane, each with rowCount rows of width bytes: row i of plane p starts at p *
  // plane + i * width. Separation tasks thus write apart, and diffusion reads one plane straight
  // through.
  bandCoverage_.resize(std::max<size_t>(planes, 1) * plane);
  // Separation, rows in parallel.
  const int tasks = std::min(rowCount, pool_->Size());
  const int per = (rowCount + tasks - 1) / std::max(tasks, 1);
  pool_->Run(tasks, [&](int task, int) {
    uint8_t *coverage[kInkCount * 2];
    const size_t count = std::min(planes, std::size(coverage));
    for (int i = task * per; i < std::min(rowCount, (task + 1) * per); ++i) {
      for (size_t p = 0; p < count; ++p)
        coverage[p] = bandCoverage_.data() + p * plane + static_cast<size_t>(i) * width;
      separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_,
                     std::span<uint8_t *const>(coverage, count));
    }
  });
  // Diffusion carries error from row to row: planes in parallel.
  pool_->Run(static_cast<int>(planes), [&](int p, int worker) {
    // A single row of levels is enough, since it is packed into the output before the next row
    // overwrites it.
    uint8_t *levels = scratch_[static_cast<size_t>(worker)].data();
    const size_t pp = static_cast<size_t>(p);
    for (int i = 0; i < rowCount; ++i) {
      diffusion_[pp].Row(bandCoverage_.data() + pp * plane + static_cast<size_t>(i) * width,
                         levels);
      PackLevelsFast(levels, width_, layout_.bitsPerPixel,
                     out[pp] + static_cast<size_t>(i) * stride_);
    }
  });
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out) {
  RenderBand(rows, rowStride, rowCount, out, nullptr);
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out, uint8_t *blankRows) {
  // Also keeps tasks above zero for the division below, and row_ from running backwards.
  if (rowCount <= 0)
    return;
  if (method_ == HalftoneMethod::ErrorDiffusion) {
    // Diffusion carries its state through white rows: every row is written.
    if (blankRows)
      std::memset(blankRows, 0, static_cast<size_t>(rowCount));
    DiffuseBand(rows, rowStride, rowCount, out);
  } else {
    const int tasks = std::min(rowCount, pool_->Size());
    // Rounded up so that the tasks cover every row: 10 rows on 4 workers give 3, 3, 3 and 1.
    const int per = (rowCount + tasks - 1) / tasks;
    pool_->Run(tasks, [&](int task, int worker) {
      // Rounding up can put a late task past the end: 5 rows on 4 workers start at 0, 2, 4 and 6,
      // and the last task's count is raised from -1 to 0.
      const int first = task * per;
      MaskRows(rows, rowStride, first, std::max(0, std::min(per, rowCount - first)), out,
               blankRows, worker);
    });
  }
  // Moved only after the pool's work, as the mask tasks read row_ to find their page row.
  row_ += rowCount;
}

} // namespace inkband::render
