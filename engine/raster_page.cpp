// A band's rows as wavefront tasks, a call's rows after the call before,
// and their spans.
#include "engine/raster_page.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/plane_layout.h"
#include "engine/render_kernel_path.h"

namespace inkband::engine {
namespace {

// Columns a row goes before it says how far it has got: short enough for a
// small lag between rows, long enough that waiting costs little.
constexpr int kSpan = 256;
static_assert(kSpan % RasterLanes::kChunk == 0);
constexpr size_t kGuard = kRasterRowMargin;
// Rows of a run that need diffusing for the lanes to take 16 (2 for 8): a
// group costs about what four rows one by one do.
constexpr int kLanesWorthIt = 4;
// A span takes a few microseconds: a row waiting for the row above spins
// that long (a pause takes 30 ns on the build machine) before it gives its
// core away and then sleeps, since a wake-up from the kernel takes longer
// still (with 64 spins the text benchmark ran at half the speed on 4
// threads). A call waiting for the call above to plan its rows waits on
// reading and separating instead: it spins less (on a busy host the long
// spins took a text page at 1200 dpi from 0.04 to 0.05 s).
constexpr int kSpins = 4096, kPlanSpins = 256, kYields = 256;

inline void Pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

} // namespace

RasterDiffusionPage::RasterDiffusionPage(std::vector<RasterPlane> planes, int width,
                                         int bitsPerPixel, int workers, RenderPath path)
    : planes_(std::move(planes)), width_(std::max(width, 0)), path_(path),
      bitsPerPixel_(bitsPerPixel), state_(planes_.size()),
      zeros_(static_cast<size_t>(width_) + 2 * kGuard, 0), workers_(std::max(workers, 1)) {
  for (PlaneState &s : state_)
    for (auto &row : s.ring)
      row.assign(static_cast<size_t>(width_) + 2 * kGuard, 0);
  Prepare(workers);
  StartPage();
}

void RasterDiffusionPage::Prepare(int workers) {
  const size_t count = static_cast<size_t>(std::max(workers, 1));
  if (scratch_.size() >= count)
    return;
  scratch_.resize(count);
  for (auto &s : scratch_)
    s.resize(static_cast<size_t>(width_) + 32);
  if (path_ == RenderPath::Avx2) {
    lanes_.resize(count);
    for (auto &l : lanes_)
      if (!l)
        l = std::make_unique<RasterLanes>(width_);
  }
}

void RasterDiffusionPage::StartPage() {
  for (PlaneState &s : state_) {
    s.clear = true;
    s.parity = 0;
  }
  // The page's last call's record waits for no call below any more.
  for (auto &r : records_) {
    r->taken.store(0, std::memory_order_relaxed);
    r->end.store(0, std::memory_order_relaxed);
    r->holders.store(0, std::memory_order_relaxed);
  }
}

int32_t *RasterDiffusionPage::RingRow(int plane, int slot) {
  return state_[static_cast<size_t>(plane)].ring[slot].data() + kGuard;
}

void RasterDiffusionPage::PlanPlane(const RowKind *kinds, int rows, bool &clear,
                                    std::vector<Unit> &units) const {
  const bool lanes = path_ == RenderPath::Avx2;
  for (int i = 0; i < rows;) {
    const RowKind kind = kinds[i];
    if (kind == RowKind::Blank || (kind == RowKind::Solid && clear)) {
      // A run of rows that take their levels at once.
      int end = i + 1;
      while (end < rows && kinds[end] != RowKind::Grey)
        ++end;
      units.push_back({i, end - i, Work::Direct});
      clear = true;
      i = end;
      continue;
    }
    int count = 1;
    for (const int group : {kRasterLaneRows, kRasterHalfLaneRows})
      if (count == 1 && lanes && i + group <= rows &&
          std::count(kinds + i, kinds + i + group, RowKind::Grey) >= kLanesWorthIt * group / 16)
        count = group;
    units.push_back({i, count, count == 1 ? Work::Row : Work::Lanes});
    clear = false;
    i += count;
  }
}

void RasterDiffusionPage::Plan(const RasterBand &band, size_t planes) {
  segments_.clear();
  std::vector<std::vector<Segment>> byPlane(planes);
  std::vector<Unit> units;
  for (size_t p = 0; p < planes; ++p) {
    PlaneState &st = state_[p];
    units.clear();
    bool clear = st.clear;
    PlanPlane(band.kinds + p * static_cast<size_t>(band.rows), band.rows, clear, units);
    int last = -1; // this band's last diffused segment of the plane, in byPlane[p]
    for (const Unit &u : units) {
      if (u.work == Work::Direct) {
        byPlane[p].push_back({static_cast<int>(p), u.first, u.count, u.work, -1, true, 0, 0});
        st.clear = true;
        continue;
      }
      byPlane[p].push_back({static_cast<int>(p), u.first, u.count, u.work, last, st.clear,
                            st.parity ^ 1, st.parity});
      last = static_cast<int>(byPlane[p].size()) - 1;
      st.clear = false;
      st.parity ^= 1;
    }
  }
  // In page order, plane by plane within a row; predecessors renumbered.
  std::vector<size_t> next(planes, 0);
  std::vector<std::vector<int>> index(planes);
  for (size_t p = 0; p < planes; ++p)
    index[p].resize(byPlane[p].size());
  for (;;) {
    size_t pick = planes;
    for (size_t p = 0; p < planes; ++p)
      if (next[p] < byPlane[p].size() &&
          (pick == planes || byPlane[p][next[p]].first < byPlane[pick][next[pick]].first))
        pick = p;
    if (pick == planes)
      break;
    Segment s = byPlane[pick][next[pick]];
    if (s.predecessor >= 0)
      s.predecessor = index[pick][static_cast<size_t>(s.predecessor)];
    index[pick][next[pick]] = static_cast<int>(segments_.size());
    segments_.push_back(s);
    ++next[pick];
  }
  if (doneSize_ < segments_.size()) {
    done_ = std::make_unique<std::atomic<int>[]>(segments_.size());
    doneSize_ = segments_.size();
  }
  for (size_t i = 0; i < segments_.size(); ++i)
    done_[i].store(0, std::memory_order_relaxed);
}

void RasterDiffusionPage::WaitFor(const std::atomic<int> &done, int cells, int spinsFirst) {
  for (int spins = 0;; ++spins) {
    const int now = done.load(std::memory_order_acquire);
    if (now >= cells)
      return;
    if (spins < spinsFirst) {
      Pause();
      continue;
    }
    if (spins < spinsFirst + kYields) {
      std::this_thread::yield();
      continue;
    }
    done.wait(now, std::memory_order_acquire);
  }
}

void RasterDiffusionPage::Tell(std::atomic<int> &done, int cells) {
  done.store(cells, std::memory_order_release);
  done.notify_all();
}

void RasterDiffusionPage::Direct(size_t p, const RasterBand &band, int first, int count,
                                 uint8_t *out, size_t stride, bool skipBlank) const {
  const RasterPlane &plane = planes_[p];
  const RowKind *kinds = band.kinds + p * static_cast<size_t>(band.rows);
  for (int i = first; i < first + count; ++i) {
    uint8_t *row = out + static_cast<size_t>(i) * stride;
    if (kinds[i] == RowKind::Blank) {
      if (!skipBlank || band.inked[i])
        std::memset(row, 0, stride);
      continue;
    }
    // Full ink takes the top level whatever the mask, paper white 0.
    ThresholdRow(band.coverage + p * band.planeBytes +
                     static_cast<size_t>(i) * static_cast<size_t>(width_),
                 width_, plane.top + 1, bitsPerPixel_, plane.mask->Row(band.pageRow + i + plane.dy),
                 plane.dx, row);
  }
}

template <typename Wait, typename Done>
void RasterDiffusionPage::Diffuse(size_t p, const RasterBand &band, const Unit &u,
                                  const int32_t *above, int32_t *below, uint8_t *out, size_t stride,
                                  bool skipBlank, int worker, Wait wait, Done done) {
  const RasterPlane &plane = planes_[p];
  auto coverageOf = [&](int i) {
    return band.coverage + p * band.planeBytes +
           static_cast<size_t>(i) * static_cast<size_t>(width_);
  };
  if (u.work == Work::Lanes) {
    RasterLanes &lanes = *lanes_[static_cast<size_t>(worker)];
    const uint8_t *rows[kRasterLaneRows];
    for (int r = 0; r < u.count; ++r)
      rows[r] = coverageOf(u.first + r);
    lanes.Start(plane, band.pageRow + u.first, rows, u.count);
    const int steps = width_ + RasterLaneLag(u.count);
    for (int x = 0; x < steps;) {
      const int to = std::min(steps, x + kSpan);
      wait(std::min(to, width_));
      lanes.Run(plane, above, below, x, to);
      done(RasterLaneCellsFinal(to, width_, u.count));
      x = to;
    }
    for (int r = 0; r < u.count; ++r) {
      const int i = u.first + r;
      if (skipBlank && !band.inked[i])
        continue;
      PackLevelsFast(lanes.Levels(r), width_, bitsPerPixel_, out + static_cast<size_t>(i) * stride);
    }
    return;
  }
  uint8_t *levels = scratch_[static_cast<size_t>(worker)].data();
  const uint8_t *coverage = coverageOf(u.first);
  const int y = band.pageRow + u.first;
  RasterCarry carry;
  for (int x = 0; x < width_;) {
    const int to = std::min(width_, x + kSpan);
    wait(to);
    DiffuseRasterSpan(plane, y, width_, coverage, above, below, levels, x, to, carry);
    done(RasterCellsFinal(to, width_));
    x = to;
  }
  PackLevelsFast(levels, width_, bitsPerPixel_, out + static_cast<size_t>(u.first) * stride);
}

void RasterDiffusionPage::Run(const Segment &s, size_t index, const RasterBand &band,
                              std::span<uint8_t *const> out, size_t stride, bool skipBlank,
                              int worker) {
  const size_t p = static_cast<size_t>(s.plane);
  const Unit unit{s.first, s.count, s.work};
  if (s.work == Work::Direct) {
    Direct(p, band, s.first, s.count, out[p], stride, skipBlank);
    return;
  }
  const int32_t *above = s.clearIn ? zeros_.data() + kGuard : RingRow(s.plane, s.slotIn);
  Diffuse(
      p, band, unit, above, RingRow(s.plane, s.slotOut), out[p], stride, skipBlank, worker,
      [&](int cells) {
        if (s.predecessor >= 0)
          WaitFor(done_[static_cast<size_t>(s.predecessor)], cells, kSpins);
      },
      [&](int cells) { Tell(done_[index], cells); });
}

void RasterDiffusionPage::RenderBand(WorkerPool &pool, const RasterBand &band,
                                     std::span<uint8_t *const> out, size_t stride, bool skipBlank) {
  const size_t planes = std::min(planes_.size(), out.size());
  if (band.rows <= 0 || planes == 0)
    return;
  Prepare(pool.Size());
  Plan(band, planes);
  pool.Run(static_cast<int>(segments_.size()), [&](int task, int worker) {
    const size_t i = static_cast<size_t>(task);
    Run(segments_[i], i, band, out, stride, skipBlank, worker);
  });
}

void RasterDiffusionPage::RenderCall(const RasterBand &band, std::span<uint8_t *const> out,
                                     size_t stride, bool skipBlank, int worker) {
  const bool passOver = out.empty();
  const size_t planes = passOver ? planes_.size() : std::min(planes_.size(), out.size());
  if (band.rows <= 0 || planes == 0)
    return;
  std::call_once(callsMade_, [this] {
    const size_t row = static_cast<size_t>(width_) + 2 * kGuard;
    for (auto &rows : between_)
      rows.assign(static_cast<size_t>(workers_), std::vector<int32_t>(row, 0));
    // Each call in progress holds its own record and the one above until
    // it has read it.
    for (int i = 0; i < 2 * workers_ + 4; ++i) {
      auto r = std::make_unique<CallRecord>();
      r->done = std::make_unique<std::atomic<int>[]>(planes_.size());
      r->clearOut.assign(planes_.size(), 1);
      r->below.assign(planes_.size(), std::vector<int32_t>(row, 0));
      records_.push_back(std::move(r));
    }
  });
  // One record for this call, found by the next call through its end.
  CallRecord *mine = nullptr;
  for (int spins = 0; !mine; ++spins) {
    for (auto &r : records_) {
      int free = 0;
      if (r->taken.load(std::memory_order_relaxed) == 0 &&
          r->taken.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
        mine = r.get();
        break;
      }
    }
    if (!mine && spins > kSpins)
      std::this_thread::yield();
  }
  mine->holders.store(2, std::memory_order_relaxed);
  mine->planned.store(0, std::memory_order_relaxed);
  for (size_t p = 0; p < planes; ++p)
    mine->done[p].store(0, std::memory_order_relaxed);
  mine->end.store(band.pageRow + band.rows + 1, std::memory_order_release);
  // What a plane passes on follows from its last row that is not full ink
  // on paper: none after paper white, some after grey. When every plane has
  // such a row the call below need not wait for the one above to plan; and
  // this call need not either where every plane starts with paper white.
  bool known = true, needAbove = false;
  for (size_t p = 0; p < planes; ++p) {
    if (passOver) {
      mine->clearOut[p] = 1;
      continue;
    }
    const RowKind *kinds = band.kinds + p * static_cast<size_t>(band.rows);
    int last = band.rows - 1;
    while (last >= 0 && kinds[last] == RowKind::Solid)
      --last;
    if (last < 0)
      known = false;
    else
      mine->clearOut[p] = kinds[last] == RowKind::Blank;
    needAbove = needAbove || kinds[0] != RowKind::Blank;
  }
  if (known)
    Tell(mine->planned, 1);
  // The call with the rows above (whose record this call frees), once it has
  // planned them.
  CallRecord *above = nullptr;
  for (int spins = 0; band.pageRow > 0 && !above; ++spins) {
    for (auto &r : records_)
      if (r->end.load(std::memory_order_acquire) == band.pageRow + 1) {
        above = r.get();
        break;
      }
    if (!above && spins > kSpins)
      std::this_thread::yield();
  }
  if (above && needAbove)
    WaitFor(above->planned, 1, kPlanSpins);
  const bool clearAbove = !above || !needAbove;

  std::vector<std::vector<Unit>> units(planes);
  for (size_t p = 0; p < planes; ++p) {
    if (passOver)
      continue;
    bool clear = clearAbove || above->clearOut[p];
    PlanPlane(band.kinds + p * static_cast<size_t>(band.rows), band.rows, clear, units[p]);
    if (!known)
      mine->clearOut[p] = clear;
  }
  if (!known)
    Tell(mine->planned, 1);
  for (size_t p = 0; p < planes; ++p) {
    if (mine->clearOut[p])
      Tell(mine->done[p], width_);
    // The first diffused unit reads what the call above passed down, each
    // later one the unit before's, the last one writes the record's row
    // (unless rows that take their levels at once follow it).
    const bool fromAbove = !clearAbove && !above->clearOut[p];
    const int32_t *in = fromAbove ? above->below[p].data() + kGuard : zeros_.data() + kGuard;
    bool waits = fromAbove;
    size_t lastDiffused = units[p].size();
    for (size_t u = 0; u < units[p].size(); ++u)
      if (units[p][u].work != Work::Direct)
        lastDiffused = u;
    int alternate = 0;
    for (size_t u = 0; u < units[p].size(); ++u) {
      const Unit &unit = units[p][u];
      if (unit.work == Work::Direct) {
        Direct(p, band, unit.first, unit.count, out[p], stride, skipBlank);
        in = zeros_.data() + kGuard;
        waits = false;
        continue;
      }
      const bool last = u == lastDiffused && !mine->clearOut[p];
      int32_t *below = last ? mine->below[p].data() + kGuard
                            : between_[alternate][static_cast<size_t>(worker)].data() + kGuard;
      Diffuse(
          p, band, unit, in, below, out[p], stride, skipBlank, worker,
          [&](int cells) {
            if (waits)
              WaitFor(above->done[p], cells, kSpins);
          },
          [&](int cells) {
            if (last)
              Tell(mine->done[p], cells);
          });
      in = below;
      waits = false;
      alternate ^= 1;
    }
  }
  // Done with the rows above, and with this call's own record but for the
  // call below.
  if (above)
    Release(*above);
  Release(*mine);
}

void RasterDiffusionPage::Release(CallRecord &record) {
  if (record.holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  record.end.store(0, std::memory_order_relaxed);
  record.taken.store(0, std::memory_order_release);
}

} // namespace inkband::engine
