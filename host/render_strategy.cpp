// The renderer's parallelism and entry points, in one place.
#include "host/render_strategy.h"

namespace inkband::host {

// Gives the host's name for how the renderer may be split. WholeBands, and a kind the switch does
// not list, falls through to PageOrder, the strictest order: one call at a time.
RenderStrategy RenderStrategyOf(const engine::BandRenderer &renderer) {
  using Kind = engine::RowParallelism::Kind;
  const engine::RowParallelism parallelism = renderer.Parallelism();
  switch (parallelism.kind) {
  case Kind::AnyRows:
    return {RenderOrder::AnyRows, 0, 0};
  case Kind::PageBands:
    return {RenderOrder::PageBands, parallelism.bandRows, parallelism.primeRows};
  // The names shift here: the engine's PageOrder becomes Wavefront, whose calls may overlap, and
  // not the host's PageOrder.
  case Kind::PageOrder:
    return {RenderOrder::Wavefront, 0, 0};
  case Kind::WholeBands:
    break;
  }
  return {RenderOrder::PageOrder, 0, 0};
}

void RenderPageRows(engine::BandRenderer &renderer, const RenderStrategy &strategy, int pageRow,
                    const uint8_t *rows, size_t stride, int count, int primeRows,
                    std::span<uint8_t *const> out, uint8_t *blank, int worker) {
  switch (strategy.order) {
  case RenderOrder::AnyRows:
    renderer.RenderRows(pageRow, rows, stride, count, out, blank, worker);
    return;
  case RenderOrder::PageBands:
    // With bandRows 64, row 128 starts a page band even when primeRows is 0, as at the page's top,
    // while row 160 with primeRows 0 goes on with the worker's band. The primeRows rows before
    // `rows` must be readable, and bandRows must not be 0.
    if (primeRows > 0 || pageRow % strategy.bandRows == 0)
      renderer.PrimePageBand(pageRow, rows - static_cast<size_t>(primeRows) * stride, stride,
                             primeRows, worker);
    renderer.RenderRows(pageRow, rows, stride, count, out, blank, worker);
    return;
  case RenderOrder::PageOrder:
    // RenderBand gets no page row and no worker, so only the order of the calls tells it where the
    // rows lie.
    renderer.RenderBand(rows, stride, count, out, blank);
    return;
  case RenderOrder::Wavefront:
    renderer.RenderRows(pageRow, rows, stride, count, out, blank, worker);
    return;
  }
}

void PassOverPageRows(engine::BandRenderer &renderer, int pageRow, int count, int worker) {
  if (count > 0)
    renderer.PassOverRows(pageRow, count, worker);
}

} // namespace inkband::host
