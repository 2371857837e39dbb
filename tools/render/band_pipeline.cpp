// Bands read, converted and rendered, and handed on, overlapped.
#include "render/band_pipeline.h"

#include <algorithm>
#include <thread>

#include "render/parallel_conversion.h"

namespace inkband::render {
namespace {

// Carries a page through reading, conversion and rendering in bands, using two band buffers in
// turn. The constructor sizes the buffers and gives the renderer the same pool that Render uses;
// RunPage then drives the page, calling read, Render and take for a band in that order. With a
// pool larger than one, Render runs on a stage thread while the calling thread takes the band
// before and reads the band after. The single ink buffer is shared by both bands, so two Render
// calls must not overlap.
std::shared_ptr<WorkerPool> PoolOf(const RenderSettings &settings) {
  return settings.pool ? settings.pool
                       : std::make_shared<WorkerPool>(ThreadCountFor(settings.threads));
}

RenderSettings WithPool(RenderSettings settings, std::shared_ptr<WorkerPool> pool) {
  settings.pool = std::move(pool);
  return settings;
}

// A converter that passes through is treated as none, which spares the ink buffer and the copy;
// the renderer is still given that converter's output model.
const RowConverter *ConvertingOnly(const RowConverter *converter) {
  return converter && !converter->PassesThrough() ? converter : nullptr;
}

} // namespace

// At least one row per band keeps RunPage's loops advancing. pool_ is declared before renderer_,
// so it is already set when the renderer's settings are built from it.
BandPipeline::BandPipeline(const PlaneLayout &layout, int width, ColorModel model,
                           const RowConverter *converter, const RenderSettings &settings,
                           int bandRows)
    : converter_(ConvertingOnly(converter)), width_(std::max(width, 0)),
      bandRows_(std::max(bandRows, 1)),
      rowBytes_(static_cast<size_t>(width_) * static_cast<size_t>(ChannelsOf(model))),
      inkBytes_(converter_ ? static_cast<size_t>(width_) *
                                 static_cast<size_t>(ChannelsOf(converter_->OutputModel()))
                           : rowBytes_),
      pool_(PoolOf(settings)),
      renderer_(layout, width_, converter ? converter->OutputModel() : model,
                WithPool(settings, pool_)) {
  const size_t rows = static_cast<size_t>(bandRows_);
  if (converter_)
    inks_.resize(inkBytes_ * rows);
  for (Band &band : bands_) {
    band.samples.resize(rowBytes_ * rows);
    band.planes.assign(layout.planes.size(), std::vector<uint8_t>(renderer_.Stride() * rows));
    // These pointers stay valid because the plane vectors are not resized after this.
    for (auto &plane : band.planes)
      band.out.push_back(plane.data());
    band.taken.assign(band.out.begin(), band.out.end());
  }
}

void BandPipeline::Render(Band &band, int first, int count) {
  const uint8_t *rows = converter_ ? inks_.data() : band.samples.data();
  // Here the whole band must be converted before the renderer gets it, in one call.
  if (!renderer_.RendersRowsAlone()) {
    if (converter_)
      ConvertRowsInParallel(*converter_, *pool_, band.samples.data(), rowBytes_, inks_.data(),
                            inkBytes_, width_, count);
    renderer_.RenderBand(rows, inkBytes_, count, band.out);
    return;
  }
  // Each row renders alone: a task converts its rows and renders them at
  // once, while they are in its core's cache.
  const size_t stride = renderer_.Stride();
  const int per = RowsPerTask(count, pool_->Size());
  pool_->Run(ConversionTasks(count, pool_->Size()), [&](int task, int worker) {
    // The last task may be short: with 40 rows and 16 per task, task 2 starts at row 32 and gets
    // 8.
    const int from = task * per, n = std::min(per, count - from);
    const auto at = static_cast<size_t>(from);
    if (converter_)
      converter_->ConvertRows(band.samples.data() + at * rowBytes_, rowBytes_,
                              inks_.data() + at * inkBytes_, inkBytes_, width_, n);
    std::vector<uint8_t *> out(band.out.size());
    for (size_t p = 0; p < out.size(); ++p)
      out[p] = band.out[p] + at * stride;
    // The row number counts from the top of the page, while the buffers are indexed from the top
    // of the band.
    renderer_.RenderRows(first + from, rows + at * inkBytes_, inkBytes_, n, out, nullptr, worker);
  });
}

bool BandPipeline::RunPage(int height, const ReadRows &read, const TakeRows &take) {
  renderer_.StartPage();
  auto planesOf = [](const Band &band) { return std::span<const uint8_t *const>(band.taken); };
  // One thread of its own: each band in turn, read, rendered, taken.
  if (pool_->Size() == 1) {
    for (int y = 0; y < height; y += bandRows_) {
      const int count = std::min(bandRows_, height - y);
      if (!read(bands_[0].samples.data(), rowBytes_, y, count))
        return false;
      Render(bands_[0], y, count);
      if (!take(y, count, planesOf(bands_[0])))
        return false;
    }
    return true;
  }
  // Band i is read into bands_[i % 2] and rendered there on a stage thread
  // while band i - 1 is taken from the other and band i + 1 read into it.
  std::thread stage;
  bool ok = true;
  int pending = -1, pendingCount = 0; // the band being rendered
  int cur = 0;
  for (int y = 0; y < height; y += bandRows_, cur ^= 1) {
    const int count = std::min(bandRows_, height - y);
    // Reading can start before the join: this buffer's earlier band was taken in the previous
    // turn, and the stage thread works on the other one.
    if (!read(bands_[cur].samples.data(), rowBytes_, y, count)) {
      ok = false;
      break;
    }
    // After the join the previous band's planes are complete and the ink buffer is free for the
    // next Render.
    if (stage.joinable())
      stage.join();
    const int before = pending, beforeCount = pendingCount;
    stage = std::thread([this, cur, y, count] { Render(bands_[cur], y, count); });
    pending = y;
    pendingCount = count;
    if (before >= 0 && !take(before, beforeCount, planesOf(bands_[cur ^ 1]))) {
      ok = false;
      break;
    }
  }
  // Needed after a break too: destroying a joinable thread ends the program, and the stage still
  // uses the buffers.
  if (stage.joinable())
    stage.join();
  // The loop flips cur once more on its way out, so the last band is in the other buffer. With 250
  // rows in bands of 100, the third band is in bands_[0] and cur is 1. A page of no rows leaves
  // pending at -1 and takes nothing.
  if (ok && pending >= 0)
    ok = take(pending, pendingCount, planesOf(bands_[cur ^ 1]));
  return ok;
}

} // namespace inkband::render
