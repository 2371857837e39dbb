// A band of page rows separated into the job's inks on a pool: each plane's
// coverage rows one after another (plane-major), and which rows have ink.
// The diffusions work from it; the mask separates row by row instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/ink_separation.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

class BandCoverage {
public:
  BandCoverage(const InkSeparator &separator, size_t planes, int width)
      : separator_(&separator), planes_(planes), width_(static_cast<size_t>(std::max(width, 0))) {}

  // Separates count rows at rows + i * rowStride on the pool; after each
  // row, on the thread that separated it, after(i, coverage, inked) with
  // the row's coverage of each plane.
  template <typename After>
  void Separate(WorkerPool &pool, const uint8_t *rows, size_t rowStride, int count, After after) {
    planeBytes_ = width_ * static_cast<size_t>(count);
    Reserve(std::max<size_t>(planes_, 1) * planeBytes_);
    inked_.resize(static_cast<size_t>(count));
    rows_ = count;
    const int tasks = std::min(count, pool.Size());
    const int per = (count + tasks - 1) / std::max(tasks, 1);
    pool.Run(tasks, [&](int task, int) {
      uint8_t *coverage[kInkCount * 2];
      const size_t n = std::min(planes_, std::size(coverage));
      for (int i = task * per; i < std::min(count, (task + 1) * per); ++i) {
        for (size_t p = 0; p < n; ++p)
          coverage[p] = Row(p, i);
        const bool inked =
            separator_->Row(rows + static_cast<size_t>(i) * rowStride, static_cast<int>(width_),
                            std::span<uint8_t *const>(coverage, n));
        inked_[static_cast<size_t>(i)] = inked ? 1 : 0;
        after(i, std::span<uint8_t *const>(coverage, n), inked);
      }
    });
  }
  void Separate(WorkerPool &pool, const uint8_t *rows, size_t rowStride, int count) {
    Separate(pool, rows, rowStride, count, [](int, std::span<uint8_t *const>, bool) {});
  }

  [[nodiscard]] uint8_t *Row(size_t plane, int i) const {
    return bytes_.get() + plane * planeBytes_ + static_cast<size_t>(i) * width_;
  }
  [[nodiscard]] bool Inked(int i) const { return inked_[static_cast<size_t>(i)] != 0; }
  [[nodiscard]] const uint8_t *Data() const { return bytes_.get(); }
  [[nodiscard]] const uint8_t *InkedRows() const { return inked_.data(); }
  [[nodiscard]] size_t PlaneBytes() const { return planeBytes_; }
  [[nodiscard]] int Rows() const { return rows_; }
  // blankRows[i]: 1 where row i has no ink, else 0.
  void BlankRowsInto(uint8_t *blankRows) const {
    for (int i = 0; i < rows_; ++i)
      blankRows[i] = Inked(i) ? 0 : 1;
  }

private:
  // Written before it is read: not zeroed when it grows.
  void Reserve(size_t n) {
    if (n > size_) {
      bytes_ = std::make_unique_for_overwrite<uint8_t[]>(n);
      size_ = n;
    }
  }

  const InkSeparator *separator_;
  size_t planes_;
  size_t width_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t planeBytes_ = 0;
  int rows_ = 0;
  std::vector<uint8_t> inked_;
};

} // namespace inkband::engine
