// The rendering engine: rows of a page in, bands at a time, packed plane
// rows out. Separation into the job's inks, halftoning of each plane to its
// levels and packing into its bits per pixel run on all the threads the
// settings give: rows of a band in parallel (blue-noise mask), rows as a
// wavefront and planes side by side (raster diffusion), planes and strip
// groups of page bands in parallel (banded diffusion) or planes in parallel
// (error diffusion). The bytes are the same for any thread count, any band
// heights and either kernel path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/halftone.h"
#include "engine/ink_separation.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/raster_page.h"
#include "engine/render_settings.h"
#include "engine/strip_diffusion.h"
#include "engine/threshold_halftone.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

class BandRenderer {
public:
  BandRenderer(const PlaneLayout &layout, int width, ColorModel model,
               const RenderSettings &settings = {});

  // rowCount input rows (width * ChannelsOf(model) samples each) at
  // rows + i * rowStride; plane p's packed rows go to out[p] + i * Stride()
  // (one entry per plane). Rows follow on from the previous band's.
  void RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                  std::span<uint8_t *const> out);
  // The same, for hosts that skip blank lines: blankRows has rowCount
  // entries; a row that lays no ink on any plane is not written and its
  // entry set to 1, every other entry to 0.
  void RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                  std::span<uint8_t *const> out, uint8_t *blankRows);

  // The next row is the first of a new page.
  void StartPage();

  // Whether each row is rendered alone (the mask), with nothing carried
  // from row to row: then any rows of a page can be rendered on any thread
  // with RenderRows, in any order, and give RenderBand's bytes.
  [[nodiscard]] bool RendersRowsAlone() const { return method_ == HalftoneMethod::BlueNoise; }
  // Whether rows render in page order with RenderRows, each call on any
  // thread going on from the call with the rows above, which it waits for
  // column by column (raster diffusion): the calls for a page's rows must
  // then be started in page order, each while the one above runs or has
  // run (as a pool hands out its tasks), and give RenderBand's bytes.
  [[nodiscard]] bool RendersRowsInOrder() const {
    return method_ == HalftoneMethod::RasterDiffusion;
  }
  // Page rows [pageRow, pageRow + count) from rows, as RenderBand with
  // blankRows writes them, using worker's scratch (0 <= worker < Threads():
  // one call per worker at a time). Only where RendersRowsAlone() or
  // RendersRowsInOrder().
  void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, int worker);
  // Where RendersRowsInOrder(), for rows a page is given up on before their
  // call (a failed read, a cancelled job): passes them over as paper white,
  // so that the calls for the rows below, which wait for it, go on.
  void PassOverRows(int pageRow, int count, int worker);

  // Whether each page band of banded diffusion renders alone, from its own
  // rows and the kPrimeRows rows above it: then page bands can be rendered
  // on any thread, in any order, with StartPageBand and RenderPageBandRows,
  // and give RenderBand's bytes.
  [[nodiscard]] bool RendersPageBandsAlone() const {
    return method_ == HalftoneMethod::BandedDiffusion;
  }
  // Starts worker's page band at pageRow (a multiple of kPageBandRows) on
  // the primeRows input rows above it (min(pageRow, kPrimeRows) of them).
  void StartPageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows, int worker);
  // The next count rows of worker's page band, from page row pageRow on, as
  // RenderBand with blankRows writes them.
  void RenderPageBandRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                          std::span<uint8_t *const> out, uint8_t *blankRows, int worker);

  [[nodiscard]] size_t Stride() const { return stride_; }
  [[nodiscard]] int Threads() const { return pool_->Size(); }

private:
  struct PlaneMask {
    const ThresholdMask *mask = nullptr;
    int dx = 0, dy = 0;
  };

  void MaskRows(const uint8_t *rows, size_t rowStride, int first, int count,
                std::span<uint8_t *const> out, uint8_t *blankRows, int worker);
  void SeparateBand(const uint8_t *rows, size_t rowStride, int rowCount);
  void DiffuseBand(int rowCount, std::span<uint8_t *const> out);
  void DiffuseInBands(int rowCount, std::span<uint8_t *const> out, bool blankRowsSkipped);
  [[nodiscard]] StripGroupDiffusion StripGroup(size_t plane, int group) const;
  [[nodiscard]] const uint8_t *CoverageRow(size_t plane, int pageRow) const;

  PlaneLayout layout_;
  int width_;
  size_t stride_;
  HalftoneMethod method_;
  std::shared_ptr<const SeparationTables> tables_;
  InkSeparator separator_;
  std::shared_ptr<WorkerPool> pool_;
  std::vector<PlaneMask> masks_;
  int row_ = 0; // page row of the next band's first row
  // Per worker: one coverage row per plane (mask), a level row (diffusion)
  // or a packed row (priming rows of banded diffusion).
  std::vector<std::vector<uint8_t>> scratch_;
  // Error diffusion: each plane's state and the band's coverage, plane-major.
  std::vector<ErrorDiffusion> diffusion_;
  // Bytes that are written before they are read: not zeroed when they grow.
  struct Scratch {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    void Reserve(size_t n) {
      if (n > size) {
        bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
        size = n;
      }
    }
    [[nodiscard]] uint8_t *data() const { return bytes.get(); }
  };
  Scratch bandCoverage_;
  std::vector<uint8_t> bandInked_; // per band row: 1 when any plane has ink
  // Raster diffusion: each plane's page, and what each band row asks of it
  // (plane-major).
  std::unique_ptr<RasterDiffusionPage> raster_;
  std::vector<RowKind> bandKinds_;
  // Raster diffusion by rows in order: each worker's coverage, row kinds and
  // inked flags of its call's rows.
  std::vector<std::vector<uint8_t>> workerCoverage_, workerInked_;
  std::vector<std::vector<RowKind>> workerKinds_;
  void SeparateRows(const uint8_t *rows, size_t rowStride, int count, uint8_t *coverage,
                    size_t planeBytes, RowKind *kinds, uint8_t *inked) const;
  int bandCoverageRows_ = 0;
  // Banded diffusion: the state of each plane's page band in progress (its
  // strip groups, plane-major), and the last kPrimeRows coverage rows of
  // each plane (row r at r mod kPrimeRows).
  std::vector<StripGroupDiffusion> inProgress_, nextInProgress_;
  Scratch history_;
  // Banded diffusion by page bands alone: each worker's page band in
  // progress (strip groups, plane-major).
  std::vector<std::vector<StripGroupDiffusion>> workerBands_;
  std::vector<std::vector<StripGroupRow>> workerGroupRows_; // a row's groups, reused

public:
  static constexpr int kPageBandRows = 192; // page bands of banded diffusion
  static constexpr int kPrimeRows = 32;     // rows each page band starts on
};

} // namespace inkband::engine
