// Bands of page rows to packed plane rows.
#include "engine/band_renderer.h"

#include <algorithm>

namespace inkband::engine {
namespace {

const SeparationTables &TablesOf(const RenderSettings &s) {
  return s.separation ? *s.separation : DefaultSeparation();
}

// Sharing the settings' pool lets the caller and the renderer use one set of threads, as
// BandPipeline does; without one, the renderer makes its own.
std::shared_ptr<WorkerPool> PoolOf(const RenderSettings &s) {
  return s.pool ? s.pool : std::make_shared<WorkerPool>(ThreadCountFor(s.threads));
}

} // namespace

// Members initialise in declaration order, so width_ is already clamped to 0 or more when stride_
// is worked out from it. tables_ shares ownership of any tables the settings give, so they outlast
// separator_, which is declared later and destroyed first.
BandRenderer::BandRenderer(const PlaneLayout &layout, int width, ColorModel model,
                           const RenderSettings &settings)
    : layout_(layout), width_(std::max(width, 0)), stride_(RowStride(width_, layout.bitsPerPixel)),
      tables_(settings.separation), separator_(layout.Inks(), model, TablesOf(settings)),
      pool_(PoolOf(settings)) {
  HalftoneJob job;
  job.layout = layout_;
  job.width = width_;
  job.stride = stride_;
  job.separator = &separator_;
  job.masks = PlaneMasksOf(layout_);
  job.workers = pool_->Size();
  job.path = ActiveRenderPath();
  halftoner_ = MakeHalftoner(settings.method, job);
  parallelism_ = halftoner_->Parallelism();
  // Must come after halftoner_ is made, because it calls through it.
  StartPage();
}

BandRenderer::~BandRenderer() = default;

void BandRenderer::StartPage() {
  row_ = 0;
  halftoner_->StartPage();
}

// The caller gives the page row here and row_ does not move, so a later RenderBand on the same
// page would not count these rows.
void BandRenderer::RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                              std::span<uint8_t *const> out, uint8_t *blankRows, int worker) {
  halftoner_->RenderRows(pageRow, rows, rowStride, count, out, blankRows, worker);
}

void BandRenderer::PrimePageBand(int pageRow, const uint8_t *rows, size_t rowStride, int primeRows,
                                 int worker) {
  halftoner_->PrimePageBand(pageRow, rows, rowStride, primeRows, worker);
}

void BandRenderer::PassOverRows(int pageRow, int count, int worker) {
  halftoner_->PassOverRows(pageRow, count, worker);
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out) {
  RenderBand(rows, rowStride, rowCount, out, nullptr);
}

void BandRenderer::RenderBand(const uint8_t *rows, size_t rowStride, int rowCount,
                              std::span<uint8_t *const> out, uint8_t *blankRows) {
  // An empty band leaves row_ where it was.
  if (rowCount <= 0)
    return;
  halftoner_->RenderBand(row_, rows, rowStride, rowCount, out, blankRows, *pool_);
  // Bands of 8, 8 and 3 rows start at page rows 0, 8 and 16, leaving row_ at 19.
  row_ += rowCount;
}

} // namespace inkband::engine
