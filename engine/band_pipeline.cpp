// Bands read, converted, rendered and handed on, overlapped.
#include "engine/band_pipeline.h"

#include <algorithm>
#include <thread>

#include "engine/parallel_conversion.h"

namespace inkband::engine {
namespace {

std::shared_ptr<WorkerPool> PoolOf(const RenderSettings &settings) {
  return settings.pool ? settings.pool
                       : std::make_shared<WorkerPool>(ThreadCountFor(settings.threads));
}

RenderSettings WithPool(RenderSettings settings, std::shared_ptr<WorkerPool> pool) {
  settings.pool = std::move(pool);
  return settings;
}

const RowConverter *ConvertingOnly(const RowConverter *converter) {
  return converter && !converter->PassesThrough() ? converter : nullptr;
}

} // namespace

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
  // Rendering that carries state from row to row leaves threads idle (the
  // diffusion's tiles of a band are fewer than the threads): the next
  // band's conversion runs beside it, on threads of its own.
  if (converter_ && renderer_.Parallelism().kind != RowParallelism::Kind::AnyRows &&
      pool_->Size() > 1)
    convertPool_ = std::make_unique<WorkerPool>(pool_->Size());
  const size_t rows = static_cast<size_t>(bandRows_);
  for (Band &band : bands_) {
    band.samples.resize(rowBytes_ * rows);
    if (converter_)
      band.inks.resize(inkBytes_ * rows);
    band.planes.assign(layout.planes.size(), std::vector<uint8_t>(renderer_.Stride() * rows));
    for (auto &plane : band.planes)
      band.out.push_back(plane.data());
    band.taken.assign(band.out.begin(), band.out.end());
  }
}

BandPipeline::~BandPipeline() = default;

void BandPipeline::Convert(Band &band, int count) {
  ConvertRowsInParallel(*converter_, *convertPool_, band.samples.data(), rowBytes_,
                        band.inks.data(), inkBytes_, width_, count);
}

void BandPipeline::Render(Band &band, int first, int count) {
  const uint8_t *rows = converter_ ? band.inks.data() : band.samples.data();
  if (renderer_.Parallelism().kind != RowParallelism::Kind::AnyRows) {
    if (converter_ && !convertPool_)
      ConvertRowsInParallel(*converter_, *pool_, band.samples.data(), rowBytes_, band.inks.data(),
                            inkBytes_, width_, count);
    renderer_.RenderBand(rows, inkBytes_, count, band.out);
    return;
  }
  // Each row renders alone: a task converts its rows and renders them at
  // once, while they are in its core's cache.
  const size_t stride = renderer_.Stride();
  const int per = RowsPerTask(count, pool_->Size());
  pool_->Run(ConversionTasks(count, pool_->Size()), [&](int task, int worker) {
    const int from = task * per, n = std::min(per, count - from);
    const auto at = static_cast<size_t>(from);
    if (converter_)
      converter_->ConvertRows(band.samples.data() + at * rowBytes_, rowBytes_,
                              band.inks.data() + at * inkBytes_, inkBytes_, width_, n);
    std::vector<uint8_t *> out(band.out.size());
    for (size_t p = 0; p < out.size(); ++p)
      out[p] = band.out[p] + at * stride;
    renderer_.RenderRows(first + from, rows + at * inkBytes_, inkBytes_, n, out, nullptr, worker);
  });
}

bool BandPipeline::RunPage(int height, const ReadRows &read, const TakeRows &take) {
  renderer_.StartPage();
  const int bands = (std::max(height, 0) + bandRows_ - 1) / bandRows_;
  auto firstOf = [&](int b) { return b * bandRows_; };
  auto countOf = [&](int b) { return std::min(bandRows_, height - b * bandRows_); };
  auto planesOf = [](const Band &band) { return std::span<const uint8_t *const>(band.taken); };
  // One thread of its own: each band in turn, read, rendered, taken.
  if (pool_->Size() == 1) {
    for (int b = 0; b < bands; ++b) {
      if (!read(bands_[0].samples.data(), rowBytes_, firstOf(b), countOf(b)))
        return false;
      Render(bands_[0], firstOf(b), countOf(b));
      if (!take(firstOf(b), countOf(b), planesOf(bands_[0])))
        return false;
    }
    return true;
  }
  // Band b lives in bands_[b % 3]. Step i reads band i, converts band i
  // (when conversion has threads of its own), renders band i - 1 and takes
  // band i - 2, each on a thread of its own but for reading and taking; the
  // stages of a step start once those of the step before have ended, so
  // each works on a band no other stage is using.
  std::thread converting, rendering;
  auto join = [&] {
    if (converting.joinable())
      converting.join();
    if (rendering.joinable())
      rendering.join();
  };
  for (int i = 0; i < bands + 2; ++i) {
    Band &band = bands_[i % 3], &before = bands_[(i + 2) % 3], &done = bands_[(i + 1) % 3];
    if (i < bands && !read(band.samples.data(), rowBytes_, firstOf(i), countOf(i))) {
      join();
      return false;
    }
    join();
    if (i < bands && convertPool_)
      converting = std::thread([this, &band, count = countOf(i)] { Convert(band, count); });
    if (i >= 1 && i - 1 < bands)
      rendering = std::thread([this, &before, first = firstOf(i - 1), count = countOf(i - 1)] {
        Render(before, first, count);
      });
    if (i >= 2 && !take(firstOf(i - 2), countOf(i - 2), planesOf(done))) {
      join();
      return false;
    }
  }
  return true;
}

} // namespace inkband::engine
