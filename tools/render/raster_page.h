// Raster diffusion of a job's planes down a page, a band at a time, on all
// of a pool's threads, with the bytes of one serial scan of each plane.
//
// Each plane's rows run as a wavefront: a row (or a group of rows in vector
// lanes) goes a span of columns at a time and, before each span, waits until
// the row above has passed down the error it needs there; the planes run
// side by side. The tasks are handed out in page order and each waits only
// on one handed out before it, so some task can always go on. Rows that need
// no diffusion take their levels at once and wait on nothing: paper white,
// and full ink on paper white after a row that passed no error on (text).
// On the vector path, runs of rows that need diffusing go 16 at a time
// through the lanes of AVX2 vectors (RasterLanes), a wavefront of their own.
// The error between rows goes through two rows per plane: a row's writes
// into the row its second predecessor read trail that predecessor's reads by
// the wavefront's lag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "render/raster_diffusion.h"
#include "render/worker_pool.h"

namespace inkband::render {

// What one plane's row asks of the diffusion.
enum class RowKind : uint8_t {
  Blank, // paper white only
  Solid, // full ink and paper white only, some ink
  Grey,  // anything else
};

// A band's rows as the engine has separated them.
struct RasterBand {
  int pageRow = 0; // of the band's first row
  int rows = 0;
  const uint8_t *coverage = nullptr; // plane p's row i at coverage + p * planeBytes + i * width
  size_t planeBytes = 0;
  const RowKind *kinds = nullptr; // plane p's row i at kinds[p * rows + i]
  const uint8_t *inked = nullptr; // per row: some plane has ink
};

class RasterDiffusionPage {
public:
  RasterDiffusionPage(std::vector<RasterPlane> planes, int width, int bitsPerPixel);

  // The next row is the first of a page.
  void StartPage();
  // Plane p's packed rows go to out[p] + i * stride (planes beyond out are
  // left out); rows no plane has ink in are left unwritten when skipBlank.
  void RenderBand(WorkerPool &pool, const RasterBand &band, std::span<uint8_t *const> out,
                  size_t stride, bool skipBlank);

private:
  enum class Work : uint8_t { Direct, Row, Lanes };
  struct Segment {
    int plane, first, count;
    Work work;
    int predecessor; // the segment this one waits on, or -1
    bool clearIn;    // the row above passed no error on
    int slotIn, slotOut;
  };
  struct PlaneState {
    bool clear = true; // the next row receives no error
    int parity = 0;    // ring row the next diffused row writes
    std::vector<int32_t> ring[2];
  };

  void Plan(const RasterBand &band, size_t planes);
  void Run(const Segment &s, size_t index, const RasterBand &band, std::span<uint8_t *const> out,
           size_t stride, bool skipBlank, int worker);
  void WaitFor(size_t segment, int cells) const;
  [[nodiscard]] int32_t *RingRow(int plane, int slot);

  std::vector<RasterPlane> planes_;
  int width_;
  int bitsPerPixel_;
  std::vector<PlaneState> state_;
  std::vector<int32_t> zeros_; // the error row after one that passed none on
  std::vector<Segment> segments_;
  std::unique_ptr<std::atomic<int>[]> done_; // per segment: cells final below it
  size_t doneSize_ = 0;
  std::vector<std::vector<uint8_t>> scratch_;       // per worker: a row of levels
  std::vector<std::unique_ptr<RasterLanes>> lanes_; // per worker, on the vector path
};

} // namespace inkband::render
