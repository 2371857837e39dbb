// Bands of page rows to packed plane rows.
#include "engine/band_renderer.h"

#include <algorithm>
#include <cstring>

#include "engine/coverage_scan.h"

namespace inkband::engine {
namespace {

struct MaskPlace {
  bool inverted;
  int dx, dy;
};

// Where each ink meets the mask: hues at offsets far apart, so their dots
// overlap no more than chance has them; each light ink on the inverse of its
// dark ink's mask at the same place, so light and dark dots keep apart.
MaskPlace MaskPlaceOf(char ink) {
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

// What a plane's row of coverage asks of raster diffusion.
RowKind KindOf(const uint8_t *coverage, size_t width, bool inked, RenderPath path) {
  return !inked || AllBlank(coverage, width, path) ? RowKind::Blank
         : AllFullOrBlank(coverage, width, path)   ? RowKind::Solid
                                                   : RowKind::Grey;
}

} // namespace

BandRenderer::BandRenderer(const PlaneLayout &layout, int width, ColorModel model,
                           const RenderSettings &settings)
    : layout_(layout), width_(std::max(width, 0)), stride_(RowStride(width_, layout.bitsPerPixel)),
      method_(settings.method), tables_(settings.separation),
      separator_(layout.Inks(), model, TablesOf(settings)),
      pool_(settings.pool ? settings.pool
                          : std::make_shared<WorkerPool>(ThreadCountFor(settings.threads))) {
  for (const PlaneSpec &plane : layout_.planes) {
    const MaskPlace place = MaskPlaceOf(plane.ink);
    masks_.push_back(
        {place.inverted ? &InvertedBlueNoiseMask() : &BlueNoiseMask(), place.dx, place.dy});
  }
  const size_t planes = layout_.planes.size();
  scratch_.resize(static_cast<size_t>(pool_->Size()));
  for (auto &s : scratch_)
    s.resize(std::max<size_t>(planes, 1) * static_cast<size_t>(width_) + stride_);
  workerBands_.resize(scratch_.size());
  workerGroupRows_.resize(scratch_.size());
  if (method_ == HalftoneMethod::RasterDiffusion) {
    std::vector<RasterPlane> planes;
    for (size_t p = 0; p < masks_.size(); ++p)
      planes.emplace_back(layout_.planes[p].levelCount, *masks_[p].mask, masks_[p].dx,
                          masks_[p].dy);
    raster_ = std::make_unique<RasterDiffusionPage>(std::move(planes), width_, layout_.bitsPerPixel,
                                                    pool_->Size());
    workerCoverage_.resize(scratch_.size());
    workerInked_.resize(scratch_.size());
    workerKinds_.resize(scratch_.size());
  }
  StartPage();
}

void BandRenderer::StartPage() {
  row_ = 0;
  if (raster_)
    raster_->StartPage();
  diffusion_.clear();
  inProgress_.assign(layout_.planes.size() * static_cast<size_t>(StripGroupCount(width_)),
                     StripGroupDiffusion());
  if (method_ == HalftoneMethod::ErrorDiffusion)
    for (const PlaneSpec &plane : layout_.planes)
      diffusion_.emplace_back(width_, plane.levelCount);
}

void BandRenderer::MaskRows(const uint8_t *rows, size_t rowStride, int first, int count,
                            std::span<uint8_t *const> out, uint8_t *blankRows, int worker) {
  uint8_t *from[kInkCount * 2];
  const size_t planes = std::min({layout_.planes.size(), out.size(), std::size(from)});
  for (size_t p = 0; p < planes; ++p)
    from[p] = out[p] + static_cast<size_t>(first) * stride_;
  RenderRows(row_ + first, rows + static_cast<size_t>(first) * rowStride, rowStride, count,
             std::span<uint8_t *const>(from, planes), blankRows ? blankRows + first : nullptr,
             worker);
}

void BandRenderer::PassOverRows(int pageRow, int count, int worker) {
  if (method_ != HalftoneMethod::RasterDiffusion || count <= 0)
    return;
  RasterBand band;
  band.pageRow = pageRow;
  band.rows = count;
  raster_->RenderCall(band, {}, stride_, true, worker);
}

// Separates rows into plane-major coverage, each plane's row with its kind.
void BandRenderer::SeparateRows(const uint8_t *rows, size_t rowStride, int count, uint8_t *coverage,
                                size_t planeBytes, RowKind *kinds, uint8_t *inked) const {
  const size_t planes = layout_.planes.size();
  const size_t width = static_cast<size_t>(width_);
  const RenderPath path = ActiveRenderPath();
  uint8_t *planeRow[kInkCount * 2];
  const size_t n = std::min(planes, std::size(planeRow));
  for (int i = 0; i < count; ++i) {
    for (size_t p = 0; p < n; ++p)
      planeRow[p] = coverage + p * planeBytes + static_cast<size_t>(i) * width;
    const bool any = separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_,
                                    std::span<uint8_t *const>(planeRow, n));
    inked[i] = any;
    for (size_t p = 0; p < n; ++p)
      kinds[p * static_cast<size_t>(count) + static_cast<size_t>(i)] =
          KindOf(planeRow[p], width, any, path);
  }
}

void BandRenderer::RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                              std::span<uint8_t *const> out, uint8_t *blankRows, int worker) {
  if (method_ == HalftoneMethod::RasterDiffusion) {
    if (count <= 0)
      return;
    const size_t w = static_cast<size_t>(worker);
    const size_t planes = layout_.planes.size();
    const size_t planeBytes = static_cast<size_t>(width_) * static_cast<size_t>(count);
    workerCoverage_[w].resize(std::max<size_t>(planes, 1) * planeBytes);
    workerKinds_[w].resize(planes * static_cast<size_t>(count));
    workerInked_[w].resize(static_cast<size_t>(count));
    SeparateRows(rows, rowStride, count, workerCoverage_[w].data(), planeBytes,
                 workerKinds_[w].data(), workerInked_[w].data());
    if (blankRows)
      for (int i = 0; i < count; ++i)
        blankRows[i] = workerInked_[w][static_cast<size_t>(i)] ? 0 : 1;
    RasterBand band;
    band.pageRow = pageRow;
    band.rows = count;
    band.coverage = workerCoverage_[w].data();
    band.planeBytes = planeBytes;
    band.kinds = workerKinds_[w].data();
    band.inked = workerInked_[w].data();
    raster_->RenderCall(band, out.first(std::min(planes, out.size())), stride_,
                        blankRows != nullptr, worker);
    return;
  }
  const size_t planes = std::min(layout_.planes.size(), out.size());
  uint8_t *coverage[kInkCount * 2];
  const size_t width = static_cast<size_t>(width_);
  for (size_t p = 0; p < planes && p < std::size(coverage); ++p)
    coverage[p] = scratch_[static_cast<size_t>(worker)].data() + p * width;
  const std::span<uint8_t *const> cov(coverage, std::min(planes, std::size(coverage)));
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * stride_;
    const bool inked = separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_, cov);
    if (blankRows)
      blankRows[i] = inked ? 0 : 1;
    if (!inked) {
      if (!blankRows)
        for (size_t p = 0; p < planes; ++p)
          std::memset(out[p] + at, 0, stride_);
      continue;
    }
    const int y = pageRow + i;
    for (size_t p = 0; p < cov.size(); ++p) {
      const PlaneMask &m = masks_[p];
      ThresholdRow(cov[p], width_, layout_.planes[p].levelCount, layout_.bitsPerPixel,
                   m.mask->Row(y + m.dy), m.dx, out[p] + at);
    }
  }
}

void BandRenderer::SeparateBand(const uint8_t *rows, size_t rowStride, int rowCount) {
  const size_t planes = layout_.planes.size();
  const size_t width = static_cast<size_t>(width_);
  const size_t plane = width * static_cast<size_t>(rowCount);
  bandCoverage_.Reserve(std::max<size_t>(planes, 1) * plane);
  bandInked_.resize(static_cast<size_t>(rowCount));
  bandCoverageRows_ = rowCount;
  const bool kinds = method_ == HalftoneMethod::RasterDiffusion;
  if (kinds)
    bandKinds_.resize(planes * static_cast<size_t>(rowCount));
  const RenderPath path = ActiveRenderPath();
  const int tasks = std::min(rowCount, pool_->Size());
  const int per = (rowCount + tasks - 1) / std::max(tasks, 1);
  pool_->Run(tasks, [&](int task, int) {
    uint8_t *coverage[kInkCount * 2];
    const size_t count = std::min(planes, std::size(coverage));
    for (int i = task * per; i < std::min(rowCount, (task + 1) * per); ++i) {
      for (size_t p = 0; p < count; ++p)
        coverage[p] = bandCoverage_.data() + p * plane + static_cast<size_t>(i) * width;
      const bool inked = separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_,
                                        std::span<uint8_t *const>(coverage, count));
      bandInked_[static_cast<size_t>(i)] = inked;
      if (!kinds)
        continue;
      for (size_t p = 0; p < count; ++p)
        bandKinds_[p * static_cast<size_t>(rowCount) + static_cast<size_t>(i)] =
            KindOf(coverage[p], width, inked, path);
    }
  });
}

const uint8_t *BandRenderer::CoverageRow(size_t plane, int pageRow) const {
  const size_t width = static_cast<size_t>(width_);
  if (pageRow >= row_)
    return bandCoverage_.data() + plane * width * static_cast<size_t>(bandCoverageRows_) +
           static_cast<size_t>(pageRow - row_) * width;
  return history_.data() + (plane * kPrimeRows + static_cast<size_t>(pageRow % kPrimeRows)) * width;
}

void BandRenderer::DiffuseBand(int rowCount, std::span<uint8_t *const> out) {
  const size_t planes = std::min(layout_.planes.size(), out.size());
  // Diffusion carries error from row to row: planes in parallel.
  pool_->Run(static_cast<int>(planes), [&](int p, int worker) {
    uint8_t *levels = scratch_[static_cast<size_t>(worker)].data();
    const size_t pp = static_cast<size_t>(p);
    for (int i = 0; i < rowCount; ++i) {
      diffusion_[pp].Row(CoverageRow(pp, row_ + i), levels);
      PackLevelsFast(levels, width_, layout_.bitsPerPixel,
                     out[pp] + static_cast<size_t>(i) * stride_);
    }
  });
}

void BandRenderer::DiffuseInBands(int rowCount, std::span<uint8_t *const> out,
                                  bool blankRowsSkipped) {
  const size_t planes = std::min(layout_.planes.size(), out.size());
  // The band's rows by page band: the first may go on with a page band begun
  // in an earlier call, the others start afresh on the rows above them.
  struct Segment {
    int first, count;
  };
  std::vector<Segment> segments;
  for (int y = row_; y < row_ + rowCount;) {
    const int end = std::min(row_ + rowCount, (y / kPageBandRows + 1) * kPageBandRows);
    segments.push_back({y, end - y});
    y = end;
  }
  const int segmentCount = static_cast<int>(segments.size());
  // Each task takes two strip groups, of one plane or of two (in plane-major
  // order), which go through the vector lanes together.
  const int groups = StripGroupCount(width_);
  const int total = static_cast<int>(planes) * groups;
  const int perSegment = (total + kLaneSetsTogether - 1) / kLaneSetsTogether;
  nextInProgress_.assign(static_cast<size_t>(total), StripGroupDiffusion());
  const int bits = layout_.bitsPerPixel;
  pool_->Run(segmentCount * perSegment, [&](int task, int worker) {
    const Segment seg = segments[static_cast<size_t>(task / perSegment)];
    const int first = task % perSegment * kLaneSetsTogether;
    const int count = std::min(kLaneSetsTogether, total - first);
    StripGroupDiffusion fresh[kLaneSetsTogether];
    StripGroupDiffusion *eds[kLaneSetsTogether];
    size_t plane[kLaneSetsTogether];
    for (int i = 0; i < count; ++i) {
      eds[i] = &inProgress_[static_cast<size_t>(first + i)];
      plane[i] = static_cast<size_t>((first + i) / groups);
    }
    StripGroupRow rows[kLaneSetsTogether];
    auto diffuse = [&](int y, bool priming) {
      uint8_t *scratch = scratch_[static_cast<size_t>(worker)].data();
      for (int i = 0; i < count; ++i) {
        uint8_t *packed =
            priming ? scratch : out[plane[i]] + static_cast<size_t>(y - row_) * stride_;
        rows[i] = {eds[i], CoverageRow(plane[i], y), packed};
      }
      StripGroupDiffusion::Rows(std::span<const StripGroupRow>(rows, static_cast<size_t>(count)), y,
                                bits);
    };
    if (seg.first % kPageBandRows == 0) {
      for (int i = 0; i < count; ++i) {
        fresh[i] = StripGroup(plane[i], (first + i) % groups);
        eds[i] = &fresh[i];
      }
      // What the priming rows lay is dropped.
      for (int r = std::max(0, seg.first - kPrimeRows); r < seg.first; ++r)
        diffuse(r, true);
    }
    for (int y = seg.first; y < seg.first + seg.count; ++y) {
      if (bandInked_[static_cast<size_t>(y - row_)]) {
        diffuse(y, false);
        continue;
      }
      for (int i = 0; i < count; ++i) {
        eds[i]->BlankRow();
        if (!blankRowsSkipped)
          std::memset(out[plane[i]] + static_cast<size_t>(y - row_) * stride_ +
                          static_cast<size_t>(eds[i]->First()) * static_cast<size_t>(bits) / 8,
                      0, RowStride(eds[i]->End() - eds[i]->First(), bits));
      }
    }
    const bool last = seg.first == segments.back().first;
    if (last && (seg.first + seg.count) % kPageBandRows != 0)
      for (int i = 0; i < count; ++i)
        nextInProgress_[static_cast<size_t>(first + i)] = std::move(*eds[i]);
  });
  inProgress_.swap(nextInProgress_);
  // Keep the last rows for the page bands that start in the next call.
  const size_t width = static_cast<size_t>(width_);
  history_.Reserve(std::max<size_t>(planes, 1) * kPrimeRows * width);
  for (int y = std::max(row_, row_ + rowCount - kPrimeRows); y < row_ + rowCount; ++y)
    for (size_t p = 0; p < planes; ++p)
      std::memcpy(history_.data() + (p * kPrimeRows + static_cast<size_t>(y % kPrimeRows)) * width,
                  CoverageRow(p, y), width);
}

StripGroupDiffusion BandRenderer::StripGroup(size_t plane, int group) const {
  return StripGroupDiffusion(width_, layout_.planes[plane].levelCount, *masks_[plane].mask,
                             masks_[plane].dx, masks_[plane].dy, group, ActiveRenderPath());
}

void BandRenderer::StartPageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows,
                                 int worker) {
  const size_t planes = layout_.planes.size();
  const int groups = StripGroupCount(width_);
  std::vector<StripGroupDiffusion> &band = workerBands_[static_cast<size_t>(worker)];
  band.clear();
  for (size_t p = 0; p < planes; ++p)
    for (int g = 0; g < groups; ++g)
      band.push_back(StripGroup(p, g));
  RenderPageBandRows(pageRow - primeRows, rows, rowStride, primeRows, {}, nullptr, worker);
}

void BandRenderer::RenderPageBandRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                                      std::span<uint8_t *const> out, uint8_t *blankRows,
                                      int worker) {
  // With no out, the rows only prime the band: what they lay is dropped.
  const size_t planes = layout_.planes.size();
  const size_t groups = static_cast<size_t>(StripGroupCount(width_));
  const size_t width = static_cast<size_t>(width_);
  std::vector<uint8_t> &scratch = scratch_[static_cast<size_t>(worker)];
  uint8_t *coverage[kInkCount * 2];
  const size_t count0 = std::min(planes, std::size(coverage));
  for (size_t p = 0; p < count0; ++p)
    coverage[p] = scratch.data() + p * width;
  uint8_t *discard = scratch.data() + planes * width;
  std::vector<StripGroupDiffusion> &band = workerBands_[static_cast<size_t>(worker)];
  // The groups of every plane go through the lanes two at a time.
  std::vector<StripGroupRow> &groupRows = workerGroupRows_[static_cast<size_t>(worker)];
  for (int i = 0; i < count; ++i) {
    const bool inked = separator_.Row(rows + static_cast<size_t>(i) * rowStride, width_,
                                      std::span<uint8_t *const>(coverage, count0));
    if (blankRows)
      blankRows[i] = inked ? 0 : 1;
    groupRows.clear();
    for (size_t p = 0; p < count0; ++p) {
      uint8_t *packed = out.empty() ? discard : out[p] + static_cast<size_t>(i) * stride_;
      for (size_t g = 0; g < groups; ++g) {
        StripGroupDiffusion &d = band[p * groups + g];
        if (inked)
          groupRows.push_back({&d, coverage[p], packed});
        else
          d.BlankRow();
      }
      if (!inked && !blankRows && !out.empty())
        std::memset(packed, 0, stride_);
    }
    StripGroupDiffusion::Rows(groupRows, pageRow + i, layout_.bitsPerPixel);
  }
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out) {
  RenderBand(rows, rowStride, rowCount, out, nullptr);
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out, uint8_t *blankRows) {
  if (rowCount <= 0)
    return;
  if (method_ == HalftoneMethod::RasterDiffusion) {
    SeparateBand(rows, rowStride, rowCount);
    if (blankRows)
      for (int i = 0; i < rowCount; ++i)
        blankRows[i] = bandInked_[static_cast<size_t>(i)] ? 0 : 1;
    RasterBand band;
    band.pageRow = row_;
    band.rows = rowCount;
    band.coverage = bandCoverage_.data();
    band.planeBytes = static_cast<size_t>(width_) * static_cast<size_t>(rowCount);
    band.kinds = bandKinds_.data();
    band.inked = bandInked_.data();
    const size_t planes = std::min(layout_.planes.size(), out.size());
    raster_->RenderBand(*pool_, band, out.first(planes), stride_, blankRows != nullptr);
  } else if (method_ == HalftoneMethod::ErrorDiffusion) {
    // The plain diffusion writes every row.
    if (blankRows)
      std::memset(blankRows, 0, static_cast<size_t>(rowCount));
    SeparateBand(rows, rowStride, rowCount);
    DiffuseBand(rowCount, out);
  } else if (method_ == HalftoneMethod::BandedDiffusion) {
    SeparateBand(rows, rowStride, rowCount);
    if (blankRows)
      for (int i = 0; i < rowCount; ++i)
        blankRows[i] = bandInked_[static_cast<size_t>(i)] ? 0 : 1;
    DiffuseInBands(rowCount, out, blankRows != nullptr);
  } else {
    const int tasks = std::min(rowCount, pool_->Size());
    const int per = (rowCount + tasks - 1) / tasks;
    pool_->Run(tasks, [&](int task, int worker) {
      const int first = task * per;
      MaskRows(rows, rowStride, first, std::max(0, std::min(per, rowCount - first)), out, blankRows,
               worker);
    });
  }
  row_ += rowCount;
}

} // namespace inkband::engine
