// One halftoning method of the engine: separated rows of a page to packed
// plane rows. Each method says how its rows may be split between calls and
// threads (RowParallelism); the hosts' pipelines read that, never a method.
// Every method gives the same bytes for any thread count, band heights and
// either kernel path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/ink_separation.h"
#include "engine/plane_layout.h"
#include "engine/render_kernel_path.h"
#include "engine/render_settings.h"
#include "engine/threshold_halftone.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

// How rows of a page may go through RenderRows.
struct RowParallelism {
  enum class Kind {
    // Each row renders alone: any rows, on any thread, in any order.
    AnyRows,
    // Page bands of bandRows rows (from row 0) render alone: a worker
    // primes one on the primeRows input rows above it (PrimePageBand), then
    // takes its rows in order, call after call.
    PageBands,
    // Calls go on from the call with the rows above, which they wait for:
    // started in page order, each while the one above runs or has run (as a
    // pool hands out its tasks), on any thread.
    PageOrder,
    // Rows carry state that only whole bands in page order pass on:
    // RenderBand alone.
    WholeBands,
  };
  Kind kind = Kind::WholeBands;
  int bandRows = 0;  // PageBands: rows of a page band
  int primeRows = 0; // PageBands: input rows above a page band it starts on
};

// Where a plane meets the blue-noise mask.
struct PlaneMask {
  const ThresholdMask *mask = nullptr;
  int dx = 0, dy = 0;
};

// What a job's halftoner works from; the separator outlives it.
struct HalftoneJob {
  PlaneLayout layout;
  int width = 0;
  size_t stride = 0; // of a packed plane row
  const InkSeparator *separator = nullptr;
  std::vector<PlaneMask> masks; // per plane
  int workers = 1;              // of the pool; worker indexes are below it
  RenderPath path = RenderPath::Portable;
};

class Halftoner {
public:
  virtual ~Halftoner() = default;

  [[nodiscard]] virtual RowParallelism Parallelism() const = 0;
  // The next row is the first of a page.
  virtual void StartPage() = 0;
  // count input rows at rows + i * rowStride, page rows from pageRow on
  // (following on from the band before), on the pool: plane p's row i to
  // out[p] + i * stride. With blankRows, a row no plane has ink in may be
  // left unwritten and its entry set to 1, every other entry to 0.
  virtual void RenderBand(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                          std::span<uint8_t *const> out, uint8_t *blankRows, WorkerPool &pool) = 0;
  // The same on worker's scratch, as Parallelism() allows (not WholeBands).
  virtual void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                          std::span<uint8_t *const> out, uint8_t *blankRows, int worker) = 0;
  // PageBands: starts worker's page band at pageRow on the primeRows input
  // rows above it.
  virtual void PrimePageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows,
                             int worker);
  // Rows a page is given up on before their call: where calls below wait
  // for them (PageOrder), they are passed over as paper white.
  virtual void PassOverRows(int pageRow, int count, int worker);
};

// The halftoner of each method, each in a file of its own.
[[nodiscard]] std::unique_ptr<Halftoner> MakeMaskHalftoner(const HalftoneJob &job);
[[nodiscard]] std::unique_ptr<Halftoner> MakeErrorDiffusionHalftoner(const HalftoneJob &job);
[[nodiscard]] std::unique_ptr<Halftoner> MakeBandedDiffusionHalftoner(const HalftoneJob &job);
[[nodiscard]] std::unique_ptr<Halftoner> MakeRasterDiffusionHalftoner(const HalftoneJob &job);
[[nodiscard]] std::unique_ptr<Halftoner> MakeHalftoner(HalftoneMethod method,
                                                       const HalftoneJob &job);

// Each plane's place on the mask, by its ink.
[[nodiscard]] std::vector<PlaneMask> PlaneMasksOf(const PlaneLayout &layout);

} // namespace inkband::engine
