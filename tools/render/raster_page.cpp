// The band's rows as wavefront tasks, and their spans.
#include "render/raster_page.h"

#include <algorithm>
#include <cstring>

#include "render/plane_layout.h"
#include "render/render_kernel_path.h"

namespace inkband::render {
namespace {

// Columns a row goes before it says how far it has got: short enough for a
// small lag between rows, long enough that waiting costs little.
constexpr int kSpan = 256;
// Lane calls start at multiples of kSpan, so this keeps each start on a chunk boundary; only a
// group's last call may end off one.
static_assert(kSpan % RasterLanes::kChunk == 0);
constexpr size_t kGuard = kRasterRowMargin;
// Rows of a run that need diffusing for the lanes to take 16: a group costs
// about what four rows one by one do.
constexpr int kLanesWorthIt = 4;

} // namespace

// state_ and zeros_ are sized from planes_ and width_, so those two must stay declared ahead of
// them. A negative width becomes 0.
RasterDiffusionPage::RasterDiffusionPage(std::vector<RasterPlane> planes, int width,
                                         int bitsPerPixel)
    : planes_(std::move(planes)), width_(std::max(width, 0)), bitsPerPixel_(bitsPerPixel),
      state_(planes_.size()), zeros_(static_cast<size_t>(width_) + 2 * kGuard, 0) {
  for (PlaneState &s : state_)
    for (auto &row : s.ring)
      row.assign(static_cast<size_t>(width_) + 2 * kGuard, 0);
  StartPage();
}

// The ring rows keep their old errors: clear makes the first diffused row read zeros_ instead, so
// nothing needs wiping.
void RasterDiffusionPage::StartPage() {
  for (PlaneState &s : state_) {
    s.clear = true;
    s.parity = 0;
  }
}

// Points at column 0, past the left guard, so kGuard cells on either side stay addressable.
int32_t *RasterDiffusionPage::RingRow(int plane, int slot) {
  return state_[static_cast<size_t>(plane)].ring[slot].data() + kGuard;
}

// Cuts each plane into segments, then merges the planes into one task list. Without lanes, the
// rows Grey, Solid, Blank, Solid become two Row segments, the second waiting on the first because
// a Solid row must take the error left above it, then one Direct segment of two rows. The clear
// and parity left in state_ carry over to the next band.
void RasterDiffusionPage::Plan(const RasterBand &band, size_t planes) {
  segments_.clear();
  const bool lanes = ActiveRenderPath() == RenderPath::Avx2;
  std::vector<std::vector<Segment>> byPlane(planes);
  for (size_t p = 0; p < planes; ++p) {
    PlaneState &st = state_[p];
    const RowKind *kinds = band.kinds + p * static_cast<size_t>(band.rows);
    int last = -1; // this band's last diffused segment of the plane, in byPlane[p]
    for (int i = 0; i < band.rows;) {
      const RowKind kind = kinds[i];
      if (kind == RowKind::Blank || (kind == RowKind::Solid && st.clear)) {
        // A run of rows that take their levels at once.
        int end = i + 1;
        // Once nothing is carried down, a Solid row is as direct as a Blank one, so only a Grey
        // row ends the run.
        while (end < band.rows && kinds[end] != RowKind::Grey)
          ++end;
        byPlane[p].push_back({static_cast<int>(p), i, end - i, Work::Direct, -1, true, 0, 0});
        st.clear = true;
        i = end;
        continue;
      }
      // A group never crosses the band's end and may hold Blank or Solid rows: with 3 Grey rows in
      // the next 16 this row goes alone, with 4 all 16 go together.
      int rows = 1;
      if (lanes && i + kRasterLaneRows <= band.rows &&
          std::count(kinds + i, kinds + i + kRasterLaneRows, RowKind::Grey) >= kLanesWorthIt)
        rows = kRasterLaneRows;
      // With parity 0 this segment reads ring row 1 and writes ring row 0, and the next one swaps
      // them. A Direct run leaves last as it is: the next diffused segment reads zeros_, but
      // writes the ring row that the one before the run may still be reading, so it has to wait
      // all the same.
      byPlane[p].push_back({static_cast<int>(p), i, rows, rows == 1 ? Work::Row : Work::Lanes, last,
                            st.clear, st.parity ^ 1, st.parity});
      last = static_cast<int>(byPlane[p].size()) - 1;
      st.clear = false;
      st.parity ^= 1;
      i += rows;
    }
  }
  // In page order, plane by plane within a row; predecessors renumbered.
  std::vector<size_t> next(planes, 0);
  std::vector<std::vector<int>> index(planes);
  for (size_t p = 0; p < planes; ++p)
    index[p].resize(byPlane[p].size());
  // Takes the segment with the lowest first row, the lower plane on a tie. If plane 0 starts
  // segments at rows 0 and 16 and plane 1 at rows 0 and 1, the order is plane 0 row 0, plane 1
  // rows 0 and 1, plane 0 row 16.
  for (;;) {
    size_t pick = planes;
    for (size_t p = 0; p < planes; ++p)
      if (next[p] < byPlane[p].size() &&
          (pick == planes || byPlane[p][next[p]].first < byPlane[pick][next[pick]].first))
        pick = p;
    if (pick == planes)
      break;
    Segment s = byPlane[pick][next[pick]];
    // The predecessor comes earlier in the same plane, so its place in segments_ is already known.
    if (s.predecessor >= 0)
      s.predecessor = index[pick][static_cast<size_t>(s.predecessor)];
    index[pick][next[pick]] = static_cast<int>(segments_.size());
    segments_.push_back(s);
    ++next[pick];
  }
  // The counters only grow and are reused between bands; zeroing them here keeps a wait from
  // passing on the last band's counts.
  if (doneSize_ < segments_.size()) {
    done_ = std::make_unique<std::atomic<int>[]>(segments_.size());
    doneSize_ = segments_.size();
  }
  for (size_t i = 0; i < segments_.size(); ++i)
    done_[i].store(0, std::memory_order_relaxed);
}

// A span takes a few microseconds: the row below spins that long before it
// sleeps, since a wake-up from the kernel takes longer still (on a busy
// host 4 threads of the text benchmark ran at half the speed with 64 spins).
void RasterDiffusionPage::WaitFor(size_t segment, int cells) const {
  constexpr int kSpins = 4096;
  std::atomic<int> &done = done_[segment];
  for (int spins = 0;; ++spins) {
    const int now = done.load(std::memory_order_acquire);
    if (now >= cells)
      return;
    if (spins < kSpins) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    // Sleeps only while the count still equals now, so a store made since the load is not missed.
    done.wait(now, std::memory_order_acquire);
  }
}

void RasterDiffusionPage::Run(const Segment &s, size_t index, const RasterBand &band,
                              std::span<uint8_t *const> out, size_t stride, bool skipBlank,
                              int worker) {
  const size_t p = static_cast<size_t>(s.plane);
  const RasterPlane &plane = planes_[p];
  const RowKind *kinds = band.kinds + p * static_cast<size_t>(band.rows);
  auto coverageOf = [&](int i) {
    return band.coverage + p * band.planeBytes +
           static_cast<size_t>(i) * static_cast<size_t>(width_);
  };
  // Direct segments publish no progress, which is fine because Plan never names one as a
  // predecessor.
  if (s.work == Work::Direct) {
    for (int i = s.first; i < s.first + s.count; ++i) {
      uint8_t *row = out[p] + static_cast<size_t>(i) * stride;
      if (kinds[i] == RowKind::Blank) {
        // A row blank in this plane but inked in another is still cleared, since the caller will
        // use it.
        if (!skipBlank || band.inked[i])
          std::memset(row, 0, stride);
        continue;
      }
      // Full ink takes the top level whatever the mask, paper white 0.
      ThresholdRow(coverageOf(i), width_, plane.top + 1, bitsPerPixel_,
                   plane.mask->Row(band.pageRow + i + plane.dy), plane.dx, row);
    }
    return;
  }
  const int32_t *above = s.clearIn ? zeros_.data() + kGuard : RingRow(s.plane, s.slotIn);
  int32_t *below = RingRow(s.plane, s.slotOut);
  std::atomic<int> &done = done_[index];
  if (s.work == Work::Lanes) {
    RasterLanes &lanes = *lanes_[static_cast<size_t>(worker)];
    const uint8_t *rows[kRasterLaneRows];
    for (int r = 0; r < kRasterLaneRows; ++r)
      rows[r] = coverageOf(s.first + r);
    lanes.Start(plane, band.pageRow + s.first, rows);
    // The lanes trail one another, so the steps go on past the right edge until the last lane is
    // through. The wait stops at width_, as no columns from above lie beyond it: at width 600 it
    // asks for 256, 512, then 600.
    const int steps = width_ + kRasterLaneLag;
    for (int x = 0; x < steps;) {
      const int to = std::min(steps, x + kSpan);
      if (s.predecessor >= 0)
        WaitFor(static_cast<size_t>(s.predecessor), std::min(to, width_));
      lanes.Run(plane, above, below, x, to);
      // Stored after the errors are written; the release pairs with the acquire in WaitFor, so the
      // segment below sees those errors complete.
      done.store(RasterLaneCellsFinal(to, width_), std::memory_order_release);
      done.notify_all();
      x = to;
    }
    // Skipped rows still went through the lanes, because error passes through them to the rows
    // below.
    for (int r = 0; r < kRasterLaneRows; ++r) {
      const int i = s.first + r;
      if (skipBlank && !band.inked[i])
        continue;
      PackLevelsFast(lanes.Levels(r), width_, bitsPerPixel_,
                     out[p] + static_cast<size_t>(i) * stride);
    }
    return;
  }
  uint8_t *levels = scratch_[static_cast<size_t>(worker)].data();
  const uint8_t *coverage = coverageOf(s.first);
  const int y = band.pageRow + s.first;
  // Lives across the spans, so cutting the row into pieces does not break its scan.
  RasterCarry carry;
  for (int x = 0; x < width_;) {
    const int to = std::min(width_, x + kSpan);
    if (s.predecessor >= 0)
      WaitFor(static_cast<size_t>(s.predecessor), to);
    DiffuseRasterSpan(plane, y, width_, coverage, above, below, levels, x, to, carry);
    done.store(RasterCellsFinal(to, width_), std::memory_order_release);
    done.notify_all();
    x = to;
  }
  // Progress is already published in full, so the row below need not wait for the packing.
  PackLevelsFast(levels, width_, bitsPerPixel_, out[p] + static_cast<size_t>(s.first) * stride);
}

// Bands must come in page order after StartPage, since each takes up the error the last one left.
// A band's first diffused segment has no predecessor to wait on: the rows above it were finished
// in the previous call.
void RasterDiffusionPage::RenderBand(WorkerPool &pool, const RasterBand &band,
                                     std::span<uint8_t *const> out, size_t stride, bool skipBlank) {
  const size_t planes = std::min(planes_.size(), out.size());
  if (band.rows <= 0 || planes == 0)
    return;
  Plan(band, planes);
  scratch_.resize(static_cast<size_t>(pool.Size()));
  for (auto &s : scratch_)
    s.resize(static_cast<size_t>(width_) + 32);
  // Built on first use and kept for later bands.
  if (ActiveRenderPath() == RenderPath::Avx2) {
    lanes_.resize(scratch_.size());
    for (auto &l : lanes_)
      if (!l)
        l = std::make_unique<RasterLanes>(width_);
  }
  // The task number indexes both segments_ and done_; the worker number picks buffers that no
  // other worker touches.
  pool.Run(static_cast<int>(segments_.size()), [&](int task, int worker) {
    const size_t i = static_cast<size_t>(task);
    Run(segments_[i], i, band, out, stride, skipBlank, worker);
  });
}

} // namespace inkband::render
