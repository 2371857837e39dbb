// The renderer's parallelism and entry points, in one place.
#include "host/render_strategy.h"

namespace inkband::host {

RenderStrategy RenderStrategyOf(const engine::BandRenderer &renderer) {
  if (renderer.RendersRowsAlone())
    return {RenderOrder::AnyRows, 0, 0};
  if (renderer.RendersPageBandsAlone())
    return {RenderOrder::PageBands, engine::BandRenderer::kPageBandRows,
            engine::BandRenderer::kPrimeRows};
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
    if (primeRows > 0 || pageRow % strategy.bandRows == 0)
      renderer.StartPageBand(pageRow, rows - static_cast<size_t>(primeRows) * stride, stride,
                             primeRows, worker);
    renderer.RenderPageBandRows(pageRow, rows, stride, count, out, blank, worker);
    return;
  case RenderOrder::PageOrder:
    renderer.RenderBand(rows, stride, count, out, blank);
    return;
  }
}

} // namespace inkband::host
