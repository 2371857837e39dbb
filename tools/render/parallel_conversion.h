// Colour conversion on the job's threads: rows through one RowConverter in
// chunks of whole rows, one chunk a task of the worker pool. The converter
// treats each row alone (its white runs are found within the row, and
// Little CMS keeps a copy of its one-pixel cache per call, since 2.3), so
// the bytes are those of one ConvertRows call on one thread, for any
// number of threads and any chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/colour_management.h"
#include "render/worker_pool.h"

namespace inkband::render {

// Rows a task takes at least: fewer cost more in handing out than they gain.
inline constexpr int kMinConversionRows = 2;

// Row i of count rows of width pixels, in + i * inStride, to out + i *
// outStride, as converter.ConvertRows does, on pool's workers.
void ConvertRowsInParallel(const RowConverter &converter, WorkerPool &pool, const uint8_t *in,
                           size_t inStride, uint8_t *out, size_t outStride, int width, int count);

// How count rows are cut into tasks on threads workers: the first row of
// task t is t * RowsPerTask(...), the last task takes what is left.
[[nodiscard]] int ConversionTasks(int count, int threads);
[[nodiscard]] int RowsPerTask(int count, int threads);

} // namespace inkband::render
