// The rendering engine: rows of a page in, bands at a time, packed plane
// rows out. Separation into the job's inks, halftoning of each plane to its
// levels (halftoner.h: the method chosen once, at construction) and packing
// into its bits per pixel run on all the threads the settings give. The
// bytes are the same for any thread count, any band heights and either
// kernel path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/halftoner.h"
#include "engine/ink_separation.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/render_settings.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

class BandRenderer {
public:
  BandRenderer(const PlaneLayout &layout, int width, ColorModel model,
               const RenderSettings &settings = {});
  ~BandRenderer();
  // The halftoner keeps the separator's address.
  BandRenderer(const BandRenderer &) = delete;
  BandRenderer &operator=(const BandRenderer &) = delete;

  // rowCount input rows (width * ChannelsOf(model) samples each) at
  // rows + i * rowStride; plane p's packed rows go to out[p] + i * Stride()
  // (one entry per plane). Rows follow on from the previous band's.
  void RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                  std::span<uint8_t *const> out);
  // The same, for hosts that skip blank lines: blankRows has rowCount
  // entries; a row that lays no ink on any plane may be left unwritten and
  // its entry set to 1, every other entry to 0.
  void RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                  std::span<uint8_t *const> out, uint8_t *blankRows);

  // The next row is the first of a new page.
  void StartPage();

  // How rows may go through RenderRows (halftoner.h): any rows on any
  // thread, page bands alone, calls in page order, or whole bands only.
  [[nodiscard]] RowParallelism Parallelism() const { return parallelism_; }
  // Page rows [pageRow, pageRow + count) from rows, as RenderBand with
  // blankRows writes them, using worker's scratch (0 <= worker < Threads():
  // one call per worker at a time), as Parallelism() allows; never for
  // WholeBands.
  void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, int worker);
  // PageBands: starts worker's page band at pageRow (a multiple of
  // bandRows) on the primeRows input rows above it (min(pageRow,
  // Parallelism().primeRows) of them); its rows then follow with
  // RenderRows on the same worker.
  void PrimePageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows, int worker);
  // For rows a page is given up on before their call (a failed read, a
  // cancelled job): where calls below wait for them (PageOrder), passes
  // them over as paper white so that those calls go on.
  void PassOverRows(int pageRow, int count, int worker);

  [[nodiscard]] size_t Stride() const { return stride_; }
  [[nodiscard]] int Threads() const { return pool_->Size(); }

private:
  PlaneLayout layout_;
  int width_;
  size_t stride_;
  std::shared_ptr<const SeparationTables> tables_;
  InkSeparator separator_;
  std::shared_ptr<WorkerPool> pool_;
  std::unique_ptr<Halftoner> halftoner_;
  RowParallelism parallelism_;
  int row_ = 0; // page row of the next band's first row
};

} // namespace inkband::engine
