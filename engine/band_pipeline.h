// A page's rows to rendered plane rows in overlapped stages: the caller
// reads a band of rows; the job's threads take it through the colour
// converter (when there is one) and the renderer; the caller hands it on
// (to the module, to pictures). Reading and handing on stay on the calling
// thread and in page order; while the caller reads one band and hands on an
// earlier one, the bands between are converted and rendered on the worker
// pool. Where rows render alone (the mask) a task converts and renders its
// rows at once; otherwise the next band is converted on a second set of as
// many threads while the renderer works on the band before it, whose
// diffusion leaves threads idle. The bytes are those of converting and
// rendering the page row by row on one thread.
//
// Memory: three bands of input rows, of device inks and of rendered planes,
// whatever the page's height. A pool of one thread does it all in turn on
// the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/colour_management.h"
#include "engine/page_image.h"
#include "engine/plane_layout.h"
#include "engine/render_settings.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

class BandPipeline {
public:
  // Rows of width pixels in model (as read); converter, when not null and
  // not passing through, takes them to its device inks before they are
  // rendered. bandRows rows are read, converted and rendered at a time.
  BandPipeline(const PlaneLayout &layout, int width, ColorModel model,
               const RowConverter *converter, const RenderSettings &settings, int bandRows);
  ~BandPipeline();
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
  // this thread, bands in page order; reading runs up to two bands ahead of
  // taking. False as soon as read or take returned false (nothing more is
  // read or taken then). One page per call; the renderer starts afresh on
  // each.
  [[nodiscard]] bool RunPage(int height, const ReadRows &read, const TakeRows &take);

  [[nodiscard]] size_t Stride() const { return renderer_.Stride(); }
  [[nodiscard]] int BandRows() const { return bandRows_; }
  // Whether rows go through the converter.
  [[nodiscard]] bool Converts() const { return converter_ != nullptr; }

private:
  struct Band {
    std::vector<uint8_t> samples; // rows as read
    std::vector<uint8_t> inks;    // the same converted
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t *> out;
    std::vector<const uint8_t *> taken; // the same rows, for take
  };
  // The band's rows through the converter, on convertPool_.
  void Convert(Band &band, int count);
  // Page rows [first, first + count) of the band through the renderer (and
  // the converter, without convertPool_), on the pool.
  void Render(Band &band, int first, int count);

  const RowConverter *converter_; // null: rows go to the renderer as read
  int width_;
  int bandRows_;
  size_t rowBytes_; // of a row as read
  size_t inkBytes_; // of a row of device inks
  std::shared_ptr<WorkerPool> pool_;
  BandRenderer renderer_;
  std::unique_ptr<WorkerPool> convertPool_; // conversion beside rendering; may be null
  Band bands_[3];                           // one read, one rendered, one taken
};

} // namespace inkband::engine
