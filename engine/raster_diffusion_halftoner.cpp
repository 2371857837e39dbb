// Raster diffusion (raster_page.h): one serial scan of each plane down the
// page, its rows a wavefront on the pool, or calls in page order.
#include <algorithm>

#include "engine/band_coverage.h"
#include "engine/coverage_scan.h"
#include "engine/halftoner.h"
#include "engine/raster_page.h"

namespace inkband::engine {
namespace {

// What a plane's row of coverage asks of raster diffusion.
RowKind KindOf(const uint8_t *coverage, size_t width, bool inked, RenderPath path) {
  // The inked flag is tested first, so a row without ink is Blank with no scan of its coverage.
  // Blank is settled before Solid because a row of nothing but zeros also has only full or blank
  // pixels.
  return !inked || AllBlank(coverage, width, path) ? RowKind::Blank
         : AllFullOrBlank(coverage, width, path)   ? RowKind::Solid
                                                   : RowKind::Grey;
}

// Entry p of the masks belongs to plane p of the layout, so the two lists must run in the same
// order. RasterPlane keeps the mask's address, not a copy: the masks must outlive the planes built
// here.
std::vector<RasterPlane> RasterPlanesOf(const HalftoneJob &job) {
  std::vector<RasterPlane> planes;
  for (size_t p = 0; p < job.masks.size(); ++p)
    planes.emplace_back(job.layout.planes[p].levelCount, *job.masks[p].mask, job.masks[p].dx,
                        job.masks[p].dy);
  return planes;
}

// Two ways in share one RasterDiffusionPage: RenderBand spreads a band over the pool, while
// RenderRows and PassOverRows work on the calling worker. Each describes its rows as a RasterBand
// and leaves the diffusion to the page.
class RasterDiffusionHalftoner final : public Halftoner {
public:
  // The worker count is raised to at least 1, so worker 0 has scratch space even when the job asks
  // for none. planes_ is declared before coverage_, which is built from it.
  explicit RasterDiffusionHalftoner(const HalftoneJob &job)
      : job_(job), planes_(job.layout.planes.size()),
        page_(RasterPlanesOf(job), job.width, job.layout.bitsPerPixel, std::max(job.workers, 1),
              job.path),
        coverage_(*job.separator, planes_, job.width),
        workers_(static_cast<size_t>(std::max(job.workers, 1))) {}

  // A row needs the error passed down by the row above, so calls must follow the page from top to
  // bottom.
  [[nodiscard]] RowParallelism Parallelism() const override {
    return {RowParallelism::Kind::PageOrder, 0, 0};
  }

  void StartPage() override { page_.StartPage(); }

  void RenderBand(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, WorkerPool &pool) override {
    const size_t width = static_cast<size_t>(job_.width);
    // Sized before Separate, whose callback writes each row's kinds into slots of its own: with
    // count 4, row 3 of plane 2 is entry 2 * 4 + 3 = 11.
    kinds_.resize(planes_ * static_cast<size_t>(count));
    coverage_.Separate(pool, rows, rowStride, count,
                       [&](int i, std::span<uint8_t *const> coverage, bool inked) {
                         for (size_t p = 0; p < coverage.size(); ++p)
                           kinds_[p * static_cast<size_t>(count) + static_cast<size_t>(i)] =
                               KindOf(coverage[p], width, inked, job_.path);
                       });
    if (blankRows)
      coverage_.BlankRowsInto(blankRows);
    RasterBand band;
    band.pageRow = pageRow;
    band.rows = count;
    band.coverage = coverage_.Data();
    band.planeBytes = coverage_.PlaneBytes();
    band.kinds = kinds_.data();
    band.inked = coverage_.InkedRows();
    // The band only points into coverage_ and kinds_, so neither may be resized until this
    // returns. Output pointers beyond the plane count are cut off.
    page_.RenderBand(pool, band, out.first(std::min(planes_, out.size())), job_.stride,
                     blankRows != nullptr);
  }

  void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, int worker) override {
    if (count <= 0)
      return;
    // The worker number indexes workers_ directly, so it must be below the job's worker count. Its
    // buffers stay allocated between calls.
    Worker &w = workers_[static_cast<size_t>(worker)];
    // Rows are packed here without padding, so a plane's coverage takes exactly width * count
    // bytes.
    const size_t planeBytes = static_cast<size_t>(job_.width) * static_cast<size_t>(count);
    w.coverage.resize(std::max<size_t>(planes_, 1) * planeBytes);
    w.kinds.resize(planes_ * static_cast<size_t>(count));
    w.inked.resize(static_cast<size_t>(count));
    SeparateRows(rows, rowStride, count, w.coverage.data(), planeBytes, w.kinds.data(),
                 w.inked.data());
    if (blankRows)
      for (int i = 0; i < count; ++i)
        blankRows[i] = w.inked[static_cast<size_t>(i)] ? 0 : 1;
    RasterBand band;
    band.pageRow = pageRow;
    band.rows = count;
    band.coverage = w.coverage.data();
    band.planeBytes = planeBytes;
    band.kinds = w.kinds.data();
    band.inked = w.inked.data();
    page_.RenderCall(band, out.first(std::min(planes_, out.size())), job_.stride,
                     blankRows != nullptr, worker);
  }

  // Rows passed over still go through the page, as a band with no coverage and no output, so that
  // the rows after them follow on in page order.
  void PassOverRows(int pageRow, int count, int worker) override {
    if (count <= 0)
      return;
    RasterBand band;
    band.pageRow = pageRow;
    band.rows = count;
    page_.RenderCall(band, {}, job_.stride, true, worker);
  }

private:
  // A call's rows, each plane's coverage rows with their kinds.
  struct Worker {
    std::vector<uint8_t> coverage, inked;
    std::vector<RowKind> kinds;
  };

  // Separates rows into plane-major coverage, each plane's row with its kind.
  void SeparateRows(const uint8_t *rows, size_t rowStride, int count, uint8_t *coverage,
                    size_t planeBytes, RowKind *kinds, uint8_t *inked) const {
    const size_t width = static_cast<size_t>(job_.width);
    // The separator takes an array of row pointers, one per plane, rebuilt for each row; n keeps
    // it within this fixed array.
    uint8_t *planeRow[kInkCount * 2];
    const size_t n = std::min(planes_, std::size(planeRow));
    for (int i = 0; i < count; ++i) {
      for (size_t p = 0; p < n; ++p)
        planeRow[p] = coverage + p * planeBytes + static_cast<size_t>(i) * width;
      const bool any = job_.separator->Row(rows + static_cast<size_t>(i) * rowStride, job_.width,
                                           std::span<uint8_t *const>(planeRow, n));
      // Stored as 1 or 0 for the whole row across its planes; RenderRows inverts it for blankRows.
      // A row can be inked and still be Blank in some planes, which is why KindOf looks at each
      // plane.
      inked[i] = any;
      for (size_t p = 0; p < n; ++p)
        kinds[p * static_cast<size_t>(count) + static_cast<size_t>(i)] =
            KindOf(planeRow[p], width, any, job_.path);
    }
  }

  HalftoneJob job_;
  size_t planes_;
  RasterDiffusionPage page_;
  BandCoverage coverage_;
  std::vector<RowKind> kinds_; // the band's, plane-major
  std::vector<Worker> workers_;
};

} // namespace

std::unique_ptr<Halftoner> MakeRasterDiffusionHalftoner(const HalftoneJob &job) {
  return std::make_unique<RasterDiffusionHalftoner>(job);
}

} // namespace inkband::engine
