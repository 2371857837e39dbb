// A page's rows to rendered plane rows in three overlapped stages: the
// caller reads a band of rows; the job's threads take it through the colour
// converter (when there is one) and the renderer; the caller hands the band
// before it on (to the module, to pictures). Reading and handing on stay on
// the calling thread and in page order; the band in between is converted
// and rendered at the same time, on the worker pool. The bytes are those of
// converting and rendering the page row by row on one thread.
//
// Memory: two bands of input rows, one of device inks and two of rendered
// planes, whatever the page's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "render/band_renderer.h"
#include "render/colour_management.h"
#include "render/page_image.h"
#include "render/plane_layout.h"
#include "render/render_settings.h"
#include "render/worker_pool.h"

namespace inkband::render {

class BandPipeline {
public:
  // Rows of width pixels in model (as read); converter, when not null and
  // not passing through, takes them to its device inks before they are
  // rendered. bandRows rows are read, converted and rendered at a time.
  BandPipeline(const PlaneLayout &layout, int width, ColorModel model,
               const RowConverter *converter, const RenderSettings &settings, int bandRows);
  BandPipeline(const BandPipeline &) = delete;
  BandPipeline &operator=(const BandPipeline &) = delete;

  // Fills count rows of the page from row first on, row i at rows + i *
  // stride. False stops the page.
  using ReadRows = std::function<bool(uint8_t *rows, size_t stride, int first, int count)>;
  // Takes page rows [first, first + count): plane p's packed row i at
  // planes[p] + i * Stride(). False stops the page.
  using TakeRows =
      std::function<bool(int first, int count, std::span<const uint8_t *const> planes)>;

  // The page's height rows, band by band. read and take are called on
  // this thread, bands in page order; take sees a band only after read has
  // given every band before the next one. False as soon as read or take
  // returned false (nothing more is read or taken then). One page per
  // call; the renderer starts afresh on each.
  [[nodiscard]] bool RunPage(int height, const ReadRows &read, const TakeRows &take);

  [[nodiscard]] size_t Stride() const { return renderer_.Stride(); }
  [[nodiscard]] int BandRows() const { return bandRows_; }
  // Whether rows go through the converter.
  [[nodiscard]] bool Converts() const { return converter_ != nullptr; }

private:
  struct Band {
    std::vector<uint8_t> samples; // rows as read
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t *> out;
    std::vector<const uint8_t *> taken; // the same rows, for take
  };
  // Band b's rows [first, first + count) through the converter and the
  // renderer, on the pool.
  void Render(Band &band, int first, int count);

  const RowConverter *converter_; // null: rows go to the renderer as read
  int width_;
  int bandRows_;
  size_t rowBytes_; // of a row as read
  size_t inkBytes_; // of a row of device inks
  std::shared_ptr<WorkerPool> pool_;
  BandRenderer renderer_;
  std::vector<uint8_t> inks_; // the band being rendered, converted
  Band bands_[2];
};

} // namespace inkband::render
