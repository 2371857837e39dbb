// Banded diffusion: serpentine diffusion in page bands of kPageBandRows rows
// fixed by the page, each primed on the kPrimeRows rows above it, and strip
// groups (strip_diffusion.h) in vector lanes. A band's page bands and strip
// groups run in parallel; a worker can also take a page band alone, row
// after row. Both go through DiffuseRow, and give the same bytes.
#include <algorithm>
#include <cstring>

#include "engine/band_coverage.h"
#include "engine/halftoner.h"
#include "engine/strip_diffusion.h"

namespace inkband::engine {
namespace {

constexpr int kPageBandRows = 192; // page bands
constexpr int kPrimeRows = 32;     // rows each page band starts on

// Page row y through groups (of any planes; plane[i] is group i's): each
// takes its plane's coverage row and lays its columns into its plane's row
// of out, or into discard where out is null (a priming row). A row without
// ink passes no error on; its columns are zeroed where writeBlank.
void DiffuseRow(std::span<StripGroupDiffusion *const> groups, const size_t *plane,
                const uint8_t *const *coverage, uint8_t *const *out, uint8_t *discard, bool inked,
                bool writeBlank, int y, int bits, std::vector<StripGroupRow> &rows) {
  rows.clear();
  for (size_t i = 0; i < groups.size(); ++i) {
    StripGroupDiffusion &g = *groups[i];
    uint8_t *packed = out ? out[plane[i]] : discard;
    if (inked) {
      rows.push_back({&g, coverage[plane[i]], packed});
      continue;
    }
    g.BlankRow();
    if (out && writeBlank)
      std::memset(packed + static_cast<size_t>(g.First()) * static_cast<size_t>(bits) / 8, 0,
                  RowStride(g.End() - g.First(), bits));
  }
  if (!rows.empty())
    StripGroupDiffusion::Rows(rows, y, bits);
}

class BandedDiffusionHalftoner final : public Halftoner {
public:
  explicit BandedDiffusionHalftoner(const HalftoneJob &job)
      : job_(job), planes_(job.layout.planes.size()), groups_(StripGroupCount(job.width)),
        coverage_(*job.separator, planes_, job.width),
        workers_(static_cast<size_t>(std::max(job.workers, 1))) {
    for (Worker &w : workers_)
      w.scratch.resize((planes_ + 1) * static_cast<size_t>(job_.width) + job_.stride);
  }

  [[nodiscard]] RowParallelism Parallelism() const override {
    return {RowParallelism::Kind::PageBands, kPageBandRows, kPrimeRows};
  }

  void StartPage() override {
    inProgress_.assign(planes_ * static_cast<size_t>(groups_), StripGroupDiffusion());
  }

  void RenderBand(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, WorkerPool &pool) override {
    coverage_.Separate(pool, rows, rowStride, count);
    if (blankRows)
      coverage_.BlankRowsInto(blankRows);
    DiffuseBand(pageRow, count, out, blankRows == nullptr, pool);
  }

  void PrimePageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows,
                     int worker) override {
    Worker &w = workers_[static_cast<size_t>(worker)];
    w.band.clear();
    w.plane.clear();
    for (size_t p = 0; p < planes_; ++p)
      for (int g = 0; g < groups_; ++g) {
        w.band.push_back(StripGroup(p, g));
        w.plane.push_back(p);
      }
    w.groups.clear();
    for (StripGroupDiffusion &g : w.band)
      w.groups.push_back(&g);
    BandRows(pageRow - primeRows, rows, rowStride, primeRows, {}, nullptr, worker);
  }

  // The next rows of worker's page band.
  void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, int worker) override {
    BandRows(pageRow, rows, rowStride, count, out, blankRows, worker);
  }

private:
  struct Worker {
    std::vector<StripGroupDiffusion> band; // its page band's groups, plane-major
    std::vector<StripGroupDiffusion *> groups;
    std::vector<size_t> plane; // of each group
    std::vector<StripGroupRow> rows;
    // A coverage row per plane, then a row for what priming lays.
    std::vector<uint8_t> scratch;
  };

  [[nodiscard]] StripGroupDiffusion StripGroup(size_t plane, int group) const {
    return StripGroupDiffusion(job_.width, job_.layout.planes[plane].levelCount,
                               *job_.masks[plane].mask, job_.masks[plane].dx, job_.masks[plane].dy,
                               group, job_.path);
  }

  // Rows of worker's page band, each separated as it comes; with no out
  // they only prime the band.
  void BandRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                std::span<uint8_t *const> out, uint8_t *blankRows, int worker) {
    Worker &w = workers_[static_cast<size_t>(worker)];
    const size_t width = static_cast<size_t>(job_.width);
    uint8_t *coverage[kInkCount * 2];
    const size_t n = std::min(planes_, std::size(coverage));
    for (size_t p = 0; p < n; ++p)
      coverage[p] = w.scratch.data() + p * width;
    uint8_t *discard = w.scratch.data() + planes_ * width;
    uint8_t *packed[kInkCount * 2];
    for (int i = 0; i < count; ++i) {
      const bool inked = job_.separator->Row(rows + static_cast<size_t>(i) * rowStride, job_.width,
                                             std::span<uint8_t *const>(coverage, n));
      if (blankRows)
        blankRows[i] = inked ? 0 : 1;
      for (size_t p = 0; p < n && !out.empty(); ++p)
        packed[p] = out[p] + static_cast<size_t>(i) * job_.stride;
      DiffuseRow(w.groups, w.plane.data(), coverage, out.empty() ? nullptr : packed, discard, inked,
                 blankRows == nullptr, pageRow + i, job_.layout.bitsPerPixel, w.rows);
    }
  }

  [[nodiscard]] const uint8_t *CoverageRow(size_t plane, int pageRow, int bandRow) const {
    if (pageRow >= bandRow)
      return coverage_.Row(plane, pageRow - bandRow);
    return history_.data() + (plane * kPrimeRows + static_cast<size_t>(pageRow % kPrimeRows)) *
                                 static_cast<size_t>(job_.width);
  }
  [[nodiscard]] bool InkedRow(int pageRow, int bandRow) const {
    return pageRow >= bandRow ? coverage_.Inked(pageRow - bandRow)
                              : historyInked_[static_cast<size_t>(pageRow % kPrimeRows)] != 0;
  }

  // The band's page bands and strip groups in parallel.
  void DiffuseBand(int bandRow, int count, std::span<uint8_t *const> out, bool writeBlank,
                   WorkerPool &pool) {
    const size_t planes = std::min(planes_, out.size());
    // The band's rows by page band: the first may go on with a page band
    // begun in an earlier call, the others start afresh on the rows above.
    struct Segment {
      int first, count;
    };
    std::vector<Segment> segments;
    for (int y = bandRow; y < bandRow + count;) {
      const int end = std::min(bandRow + count, (y / kPageBandRows + 1) * kPageBandRows);
      segments.push_back({y, end - y});
      y = end;
    }
    const int segmentCount = static_cast<int>(segments.size());
    // Each task takes two strip groups, of one plane or of two (in
    // plane-major order), which go through the vector lanes together.
    const int total = static_cast<int>(planes) * groups_;
    const int perSegment = (total + kLaneSetsTogether - 1) / kLaneSetsTogether;
    nextInProgress_.assign(static_cast<size_t>(total), StripGroupDiffusion());
    const int bits = job_.layout.bitsPerPixel;
    pool.Run(segmentCount * perSegment, [&](int task, int worker) {
      const Segment seg = segments[static_cast<size_t>(task / perSegment)];
      const int first = task % perSegment * kLaneSetsTogether;
      const int n = std::min(kLaneSetsTogether, total - first);
      StripGroupDiffusion fresh[kLaneSetsTogether];
      StripGroupDiffusion *groups[kLaneSetsTogether];
      size_t plane[kLaneSetsTogether];
      for (int i = 0; i < n; ++i) {
        groups[i] = &inProgress_[static_cast<size_t>(first + i)];
        plane[i] = static_cast<size_t>((first + i) / groups_);
      }
      Worker &w = workers_[static_cast<size_t>(worker)];
      uint8_t *discard = w.scratch.data() + planes_ * static_cast<size_t>(job_.width);
      const uint8_t *coverage[kInkCount * 2];
      uint8_t *packed[kInkCount * 2];
      const std::span<StripGroupDiffusion *const> these(groups, static_cast<size_t>(n));
      auto diffuse = [&](int y, bool priming) {
        for (int i = 0; i < n; ++i) {
          coverage[plane[i]] = CoverageRow(plane[i], y, bandRow);
          if (!priming)
            packed[plane[i]] = out[plane[i]] + static_cast<size_t>(y - bandRow) * job_.stride;
        }
        DiffuseRow(these, plane, coverage, priming ? nullptr : packed, discard,
                   InkedRow(y, bandRow), writeBlank, y, bits, w.rows);
      };
      if (seg.first % kPageBandRows == 0) {
        for (int i = 0; i < n; ++i) {
          fresh[i] = StripGroup(plane[i], (first + i) % groups_);
          groups[i] = &fresh[i];
        }
        // What the priming rows lay is dropped.
        for (int r = std::max(0, seg.first - kPrimeRows); r < seg.first; ++r)
          diffuse(r, true);
      }
      for (int y = seg.first; y < seg.first + seg.count; ++y)
        diffuse(y, false);
      const bool last = seg.first == segments.back().first;
      if (last && (seg.first + seg.count) % kPageBandRows != 0)
        for (int i = 0; i < n; ++i)
          nextInProgress_[static_cast<size_t>(first + i)] = std::move(*groups[i]);
    });
    inProgress_.swap(nextInProgress_);
    // Keep the last rows for the page bands that start in the next call.
    const size_t width = static_cast<size_t>(job_.width);
    history_.resize(std::max<size_t>(planes_, 1) * kPrimeRows * width);
    historyInked_.resize(kPrimeRows);
    for (int y = std::max(bandRow, bandRow + count - kPrimeRows); y < bandRow + count; ++y) {
      const size_t slot = static_cast<size_t>(y % kPrimeRows);
      historyInked_[slot] = coverage_.Inked(y - bandRow) ? 1 : 0;
      for (size_t p = 0; p < planes; ++p)
        std::memcpy(history_.data() + (p * kPrimeRows + slot) * width, CoverageRow(p, y, bandRow),
                    width);
    }
  }

  HalftoneJob job_;
  size_t planes_;
  int groups_; // strip groups of a plane
  BandCoverage coverage_;
  // The state of each plane's page band in progress (its strip groups,
  // plane-major), and the last kPrimeRows coverage rows of each plane (row
  // r at r mod kPrimeRows) with whether they have ink.
  std::vector<StripGroupDiffusion> inProgress_, nextInProgress_;
  std::vector<uint8_t> history_, historyInked_;
  std::vector<Worker> workers_;
};

} // namespace

std::unique_ptr<Halftoner> MakeBandedDiffusionHalftoner(const HalftoneJob &job) {
  return std::make_unique<BandedDiffusionHalftoner>(job);
}

} // namespace inkband::engine
