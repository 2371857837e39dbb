// Segment instances: each page segment a page of its own.
#include "host/segment_feeder.h"

#include <algorithm>

namespace inkband::host {

// All or nothing: if one instance fails to open, the ones before it are dropped too, and
// Instances() is 0.
bool SegmentFeeder::Open(const JobOptions &options, int instances) {
  slots_.clear();
  bandHeight_ = BandHeightOf(options);
  for (int i = 0; i < instances; ++i) {
    auto slot = std::make_unique<Slot>();
    Slot *s = slot.get();
    // The sink keeps a plain pointer to its Slot, which stays good as slots_ grows because each
    // Slot has its own allocation. While `into` is null, as during Open, bytes are dropped but
    // reported as taken.
    s->driver = std::make_unique<JobDriver>([s](std::span<const uint8_t> bytes) {
      if (s->into)
        s->into->insert(s->into->end(), bytes.begin(), bytes.end());
      return true;
    });
    if (!s->driver->Open(options)) {
      error_ = s->driver->Error();
      slots_.clear();
      return false;
    }
    planeCount_ = s->driver->Layout().PlaneCount();
    s->rows.resize(static_cast<size_t>(planeCount_));
    slots_.push_back(std::move(slot));
  }
  return true;
}

bool SegmentFeeder::Feed(int slot, int first, int count, int width, const LineRows &rowsOf,
                         SegmentStream *out) {
  Slot &s = *slots_[static_cast<size_t>(slot)];
  out->bytes.clear();
  out->failedLine = -1;
  out->error.clear();
  s.into = &out->bytes;
  // Every way out clears `into`, so the sink cannot write to the caller's stream after Feed
  // returns.
  auto fail = [&](int line) {
    out->failedLine = line;
    out->error = s.driver->Error();
    s.into = nullptr;
    return false;
  };
  if (!s.driver->StartPage())
    return fail(first);
  for (int y = first; y < first + count; ++y) {
    rowsOf(y, s.rows);
    const bool inked = std::any_of(s.rows.begin(), s.rows.end(), [](auto r) { return r; });
    if ((inked || y == first) && !s.driver->FeedLine(y, s.rows, width))
      return fail(y);
  }
  if (!s.driver->EndPage())
    return fail(first + count);
  s.into = nullptr;
  return true;
}

} // namespace inkband::host
