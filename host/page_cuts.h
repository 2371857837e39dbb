// How a page is cut for the pipeline's threads: the one place that decides
// the rows a thread renders at once and the rows a module instance codes at
// once, for every host. The bytes never depend on them: the engine renders
// the same rows for any cut, and joined segments are one instance's stream.
#pragma once

#include "host/render_strategy.h"

namespace inkband::host {

struct PageCuts {
  int taskRows = 0;    // rows a thread takes at once: a multiple of segmentRows
  int segmentRows = 0; // rows one module instance codes as a page of its own
  int primeRows = 0;   // input rows above a task that it starts on
};

// moduleBandHeight: the job's band of the module (8 or 16 rows); segments
// hold whole bands of it.
[[nodiscard]] PageCuts PageCutsFor(const RenderStrategy &strategy, int moduleBandHeight);

// Tasks whose rows are kept at once, read or waiting for a thread: one for
// each thread and two more, so that reading runs ahead of rendering.
[[nodiscard]] inline int TasksInFlight(int threads) { return threads + 2; }

} // namespace inkband::host
