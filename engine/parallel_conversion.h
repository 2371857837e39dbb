// Colour conversion on the job's threads: rows through one RowConverter in
// chunks of whole rows, one chunk a task of the worker pool. The converter
// treats each row alone (its white runs are found within the row, and
// Little CMS keeps a copy of its one-pixel cache per call, since 2.3), so
// the bytes are those of one ConvertRows call on one thread, for any
// number of threads and any chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/colour_management.h"
#include "engine/worker_pool.h"

namespace inkband::engine {

// Tasks a thread gets at most: a band's rows go in several small tasks a
// thread, so that a thread held up by other processes delays the band by
// one small task, not by a whole share of it. A row of an A4 page at 600
// dpi takes some 0.1 ms, beside about a microsecond to hand out a task.
inline constexpr int kConversionTasksPerThread = 4;

// Row i of count rows of width pixels, in + i * inStride, to out + i *
// outStride, as converter.ConvertRows does, on pool's workers.
void ConvertRowsInParallel(const RowConverter &converter, WorkerPool &pool, const uint8_t *in,
                           size_t inStride, uint8_t *out, size_t outStride, int width, int count);

// How count rows are cut into tasks on threads workers: the first row of
// task t is t * RowsPerTask(...), the last task takes what is left.
[[nodiscard]] int ConversionTasks(int count, int threads);
[[nodiscard]] int RowsPerTask(int count, int threads);

} // namespace inkband::engine
