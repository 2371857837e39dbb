// How the engine's halftoning lets a page be cut for the pipeline's
// threads, and the one call that renders a piece of it. Every use of the
// renderer's parallelism and of its entry points is here, so that a change
// of the engine's interface is a change of this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/band_renderer.h"

namespace inkband::host {

enum class RenderOrder {
  AnyRows,   // each row alone (the mask): any rows, any thread, any order
  PageBands, // page bands of bandRows alone, each started on primeRows above it
  PageOrder, // state carried down the page: rows in page order, one call at a time
  Wavefront, // calls started in page order, each beside the one above, which it waits for
};

struct RenderStrategy {
  RenderOrder order = RenderOrder::PageOrder;
  int bandRows = 0;  // PageBands: rows of a page band (page bands start on multiples)
  int primeRows = 0; // PageBands: input rows above a page band it starts on
};

[[nodiscard]] RenderStrategy RenderStrategyOf(const engine::BandRenderer &renderer);

// Rows [pageRow, pageRow + count) of the page, as the renderer takes them at
// rows + i * stride; plane p's packed rows to out[p] + i * Stride(), blank[i]
// set to 1 for a row without ink (its planes then unwritten) or 0. For
// PageBands, primeRows > 0 or pageRow on a page band's first row starts a
// page band on the primeRows rows before `rows` (at rows - primeRows *
// stride); otherwise the rows go on with worker's page band. PageOrder:
// calls come in page order, one at a time, from a thread outside the
// renderer's pool. Wavefront: each call starts after the call with the rows
// above has started, on a worker of its own. worker: 0 <= worker < renderer.Threads(), one call per
// worker at a time.
void RenderPageRows(engine::BandRenderer &renderer, const RenderStrategy &strategy, int pageRow,
                    const uint8_t *rows, size_t stride, int count, int primeRows,
                    std::span<uint8_t *const> out, uint8_t *blank, int worker);

// Wavefront: rows [pageRow, pageRow + count) that no call will render (the
// page ended or was given up), passed over as paper white in their turn so
// that the calls below go on.
void PassOverPageRows(engine::BandRenderer &renderer, int pageRow, int count, int worker);

} // namespace inkband::host
