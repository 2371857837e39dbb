// Raster diffusion of a job's planes down a page, on all of a pool's
// threads, with the bytes of one serial scan of each plane.
//
// Each plane's rows run as a wavefront: a row (or a group of rows in vector
// lanes) goes a span of columns at a time and, before each span, waits until
// the row above has passed down the error it needs there; the planes run
// side by side. Rows that need no diffusion take their levels at once and
// wait on nothing: paper white, and full ink on paper white after a row that
// passed no error on (text). On the vector path, runs of rows that need
// diffusing go 16 at a time through the lanes of AVX2 vectors (RasterLanes).
//
// Two ways in, the same bytes:
//  - RenderBand: a band of rows, cut into tasks for a pool handed out in
//    page order, each waiting only on one handed out before it, so that some
//    task can always go on. The error between a plane's rows goes through two
//    rows: a row's writes into the row its second predecessor read trail that
//    predecessor's reads by the wavefront's lag.
//  - RenderCall: a few rows on the caller's thread, one call after another
//    down the page, each call on any thread waiting for the call with the
//    rows above it, so that each thread can read, render and code rows
//    while they are in its cache. Each call keeps its error rows in a record
//    of its own, which the next call frees when it has read them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/raster_diffusion.h"
#include "engine/render_kernel_path.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

// What one plane's row asks of the diffusion.
enum class RowKind : uint8_t {
  Blank, // paper white only
  Solid, // full ink and paper white only, some ink
  Grey,  // anything else
};

// Rows as the engine has separated them.
struct RasterBand {
  int pageRow = 0; // of the first row
  int rows = 0;
  const uint8_t *coverage = nullptr; // plane p's row i at coverage + p * planeBytes + i * width
  size_t planeBytes = 0;
  const RowKind *kinds = nullptr; // plane p's row i at kinds[p * rows + i]
  const uint8_t *inked = nullptr; // per row: some plane has ink
};

class RasterDiffusionPage {
public:
  // workers: the most threads that ever call in at once (RenderCall);
  // path: the kernels' path for the object's life.
  RasterDiffusionPage(std::vector<RasterPlane> planes, int width, int bitsPerPixel, int workers,
                      RenderPath path);

  // The next row is the first of a page (no call may be running).
  void StartPage();
  // Plane p's packed rows go to out[p] + i * stride (planes beyond out are
  // left out); rows no plane has ink in are left unwritten when skipBlank.
  void RenderBand(WorkerPool &pool, const RasterBand &band, std::span<uint8_t *const> out,
                  size_t stride, bool skipBlank);
  // The same for rows that follow on from an earlier call's (or start the
  // page), on worker's scratch (one call per worker at a time). Calls must be
  // started in page order, each while the one before it runs or has run: it
  // waits for it. With no out, the rows are passed over as paper white (a
  // page given up on there), so that the calls below them still go on.
  void RenderCall(const RasterBand &band, std::span<uint8_t *const> out, size_t stride,
                  bool skipBlank, int worker);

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
  // A call's error rows for the call after it, and how far they are done.
  struct CallRecord {
    std::atomic<int> taken{0};
    // The call and the one after it: the record is free once both are done.
    std::atomic<int> holders{0};
    std::atomic<int> end{0};     // the page row after the call's last, plus 1; 0: none yet
    std::atomic<int> planned{0}; // clearOut is set
    std::unique_ptr<std::atomic<int>[]> done; // per plane: cells of below final
    std::vector<uint8_t> clearOut;            // per plane: passes no error on
    std::vector<std::vector<int32_t>> below;  // per plane
  };
  struct Unit {
    int first, count;
    Work work;
  };

  // The units of one plane's rows, the plane's clear state going through them.
  void PlanPlane(const RowKind *kinds, int rows, bool &clear, std::vector<Unit> &units) const;
  void Plan(const RasterBand &band, size_t planes);
  void Run(const Segment &s, size_t index, const RasterBand &band, std::span<uint8_t *const> out,
           size_t stride, bool skipBlank, int worker);
  void Direct(size_t plane, const RasterBand &band, int first, int count, uint8_t *out,
              size_t stride, bool skipBlank) const;
  // Diffuses a unit from above to below, waiting before each span until
  // wait(cells) holds and telling done(cells) after it.
  template <typename Wait, typename Done>
  void Diffuse(size_t plane, const RasterBand &band, const Unit &u, const int32_t *above,
               int32_t *below, uint8_t *out, size_t stride, bool skipBlank, int worker, Wait wait,
               Done done);
  static void WaitFor(const std::atomic<int> &done, int cells, int spinsFirst);
  static void Tell(std::atomic<int> &done, int cells);
  void Prepare(int workers);
  static void Release(CallRecord &record);
  [[nodiscard]] int32_t *RingRow(int plane, int slot);

  std::vector<RasterPlane> planes_;
  int width_;
  RenderPath path_;
  int bitsPerPixel_;
  std::vector<PlaneState> state_;
  std::vector<int32_t> zeros_; // the error row after one that passed none on
  std::vector<Segment> segments_;
  std::unique_ptr<std::atomic<int>[]> done_; // per segment: cells final below it
  size_t doneSize_ = 0;
  std::vector<std::vector<uint8_t>> scratch_;       // per worker: a row of levels
  std::vector<std::unique_ptr<RasterLanes>> lanes_; // per worker, on the vector path
  // RenderCall's, made on its first call: per worker a call's error rows
  // between its units, and the records of the calls in progress.
  int workers_;
  std::once_flag callsMade_;
  std::vector<std::vector<int32_t>> between_[2];
  std::vector<std::unique_ptr<CallRecord>> records_;
};

} // namespace inkband::engine
