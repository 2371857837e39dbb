// Plain serpentine Floyd-Steinberg down the whole page: the band separated
// on the pool, then its planes diffused in parallel.
#include <algorithm>
#include <cstring>

#include "engine/band_coverage.h"
#include "engine/halftone.h"
#include "engine/halftoner.h"

namespace inkband::engine {
namespace {

class ErrorDiffusionHalftoner final : public Halftoner {
public:
  explicit ErrorDiffusionHalftoner(const HalftoneJob &job)
      : job_(job), pack_(PackLevelsOn(job.path)),
        coverage_(*job.separator, job.layout.planes.size(), job.width),
        levels_(static_cast<size_t>(std::max(job.workers, 1))) {
    for (auto &l : levels_)
      l.resize(static_cast<size_t>(job_.width));
  }

  [[nodiscard]] RowParallelism Parallelism() const override {
    return {RowParallelism::Kind::WholeBands, 0, 0};
  }

  void StartPage() override {
    diffusion_.clear();
    for (const PlaneSpec &plane : job_.layout.planes)
      diffusion_.emplace_back(job_.width, plane.levelCount);
  }

  void RenderBand(int, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, WorkerPool &pool) override {
    // The plain diffusion writes every row.
    if (blankRows)
      std::memset(blankRows, 0, static_cast<size_t>(count));
    coverage_.Separate(pool, rows, rowStride, count);
    const size_t planes = std::min(job_.layout.planes.size(), out.size());
    // Diffusion carries error from row to row: planes in parallel.
    pool.Run(static_cast<int>(planes), [&](int p, int worker) {
      uint8_t *levels = levels_[static_cast<size_t>(worker)].data();
      const size_t pp = static_cast<size_t>(p);
      for (int i = 0; i < count; ++i) {
        diffusion_[pp].Row(coverage_.Row(pp, i), levels);
        pack_(levels, job_.width, job_.layout.bitsPerPixel,
              out[pp] + static_cast<size_t>(i) * job_.stride);
      }
    });
  }

  // Never called: the rows go through whole bands only.
  void RenderRows(int, const uint8_t *, size_t, int, std::span<uint8_t *const>, uint8_t *,
                  int) override {}

private:
  HalftoneJob job_;
  PackLevelsFunction pack_;
  BandCoverage coverage_;
  std::vector<ErrorDiffusion> diffusion_;    // per plane
  std::vector<std::vector<uint8_t>> levels_; // per worker: a row of levels
};

} // namespace

std::unique_ptr<Halftoner> MakeErrorDiffusionHalftoner(const HalftoneJob &job) {
  return std::make_unique<ErrorDiffusionHalftoner>(job);
}

} // namespace inkband::engine
