// The page's cuts: segments of about 64 rows, tasks of whole page bands.
#include "host/page_cuts.h"

#include <algorithm>
#include <numeric>

namespace inkband::host {
namespace {

// A segment pays for a page header that the join drops and a page start
// and end of its instance: some 64 rows make that small beside the rows,
// and still give an A4 page at 600 dpi a hundred segments to share out.
constexpr int kSegmentRows = 64;
// A task of state carried down the page: one call of the renderer, on the
// renderer's own threads; rows enough that the call's start costs little.
constexpr int kPageOrderTaskRows = 128;

} // namespace

PageCuts PageCutsFor(const RenderStrategy &strategy, int moduleBandHeight) {
  const int band = std::max(moduleBandHeight, 1);
  const int segment = band * std::max(1, kSegmentRows / band);
  switch (strategy.order) {
  case RenderOrder::AnyRows:
  case RenderOrder::Wavefront: // a segment at a time, its rows in the core's cache
    return {segment, segment, 0};
  case RenderOrder::PageBands: {
    // A task holds whole page bands and whole segments; segments shrink to
    // whole module bands that divide it.
    const int task = std::lcm(std::max(strategy.bandRows, 1), band);
    int rows = std::min(segment, task);
    while (task % rows != 0)
      rows -= band;
    const int prime = std::clamp(strategy.primeRows, 0, task);
    return {task, rows, prime};
  }
  case RenderOrder::PageOrder:
    break;
  }
  return {segment * std::max(1, kPageOrderTaskRows / segment), segment, 0};
}

} // namespace inkband::host
