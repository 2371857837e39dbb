// The blue-noise mask: each row separated and thresholded alone, rows of a
// band in parallel.
#include <algorithm>
#include <cstring>

#include "engine/halftoner.h"

namespace inkband::engine {
namespace {

// Halftones by comparing each row's ink coverage with a row of its plane's mask, carrying nothing
// from one row to the next. RenderBand cuts a band into blocks of whole rows for the pool;
// RenderRows separates each row into the worker's scratch, then thresholds it plane by plane into
// the output. The scratch is overwritten row by row.
class MaskHalftoner final : public Halftoner {
public:
  explicit MaskHalftoner(const HalftoneJob &job)
      : job_(job), threshold_(ThresholdRowOn(job.path)),
        scratch_(static_cast<size_t>(std::max(job.workers, 1))) {
    for (auto &s : scratch_)
      s.resize(std::max<size_t>(job_.layout.planes.size(), 1) * static_cast<size_t>(job_.width));
  }

  [[nodiscard]] RowParallelism Parallelism() const override {
    return {RowParallelism::Kind::AnyRows, 0, 0};
  }
  void StartPage() override {}

  void RenderBand(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, WorkerPool &pool) override {
    const int tasks = std::min(count, pool.Size());
    // Rounded up, so the last blocks can be short or empty: 5 rows on 4 workers give per = 2 and
    // blocks of 2, 2, 1 and 0 rows, the last clamped up from -1.
    const int per = (count + tasks - 1) / tasks;
    pool.Run(tasks, [&](int task, int worker) {
      const int first = task * per;
      uint8_t *from[kInkCount * 2];
      const size_t planes = std::min({job_.layout.planes.size(), out.size(), std::size(from)});
      for (size_t p = 0; p < planes; ++p)
        from[p] = out[p] + static_cast<size_t>(first) * job_.stride;
      RenderRows(pageRow + first, rows + static_cast<size_t>(first) * rowStride, rowStride,
                 std::max(0, std::min(per, count - first)), std::span<uint8_t *const>(from, planes),
                 blankRows ? blankRows + first : nullptr, worker);
    });
  }

  void RenderRows(int pageRow, const uint8_t *rows, size_t rowStride, int count,
                  std::span<uint8_t *const> out, uint8_t *blankRows, int worker) override {
    const size_t planes = std::min(job_.layout.planes.size(), out.size());
    uint8_t *coverage[kInkCount * 2];
    const size_t width = static_cast<size_t>(job_.width);
    // worker picks the scratch, so calls running at the same time need different worker numbers,
    // each below the size of scratch_.
    for (size_t p = 0; p < planes && p < std::size(coverage); ++p)
      coverage[p] = scratch_[static_cast<size_t>(worker)].data() + p * width;
    const std::span<uint8_t *const> cov(coverage, std::min(planes, std::size(coverage)));
    const size_t stride = job_.stride;
    for (int i = 0; i < count; ++i) {
      const size_t at = static_cast<size_t>(i) * stride;
      const bool inked =
          job_.separator->Row(rows + static_cast<size_t>(i) * rowStride, job_.width, cov);
      if (blankRows)
        blankRows[i] = inked ? 0 : 1;
      // With blankRows given, a blank row's output bytes stay as they were and the caller must go
      // by the flag; without it the row is zeroed here.
      if (!inked) {
        if (!blankRows)
          for (size_t p = 0; p < planes; ++p)
            std::memset(out[p] + at, 0, stride);
        continue;
      }
      // The mask follows the page row, not the row within the band, so the pattern joins up
      // however the page is cut.
      const int y = pageRow + i;
      for (size_t p = 0; p < cov.size(); ++p) {
        const PlaneMask &m = job_.masks[p];
        threshold_(cov[p], job_.width, job_.layout.planes[p].levelCount, job_.layout.bitsPerPixel,
                   m.mask->Row(y + m.dy), m.dx, out[p] + at);
      }
    }
  }

private:
  HalftoneJob job_;
  ThresholdRowFunction threshold_;
  std::vector<std::vector<uint8_t>> scratch_; // per worker: a coverage row per plane
};

} // namespace

std::unique_ptr<Halftoner> MakeMaskHalftoner(const HalftoneJob &job) {
  return std::make_unique<MaskHalftoner>(job);
}

} // namespace inkband::engine
