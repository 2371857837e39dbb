// Rows of a band through the colour converter, chunk by chunk on the pool.
#include "engine/parallel_conversion.h"

#include <algorithm>

namespace inkband::engine {

// Cuts a band into equal chunks of whole rows, the last perhaps shorter, and converts each chunk
// as one pool task writing only its own output rows.
int RowsPerTask(int count, int threads) {
  const int tasks = std::clamp(count, 1, kConversionTasksPerThread * std::max(threads, 1));
  return (std::max(count, 0) + tasks - 1) / tasks;
}

int ConversionTasks(int count, int threads) {
  if (count <= 0)
    return 0;
  // A count of 0 would make this 0, and the division below would fail.
  const int per = RowsPerTask(count, threads);
  // May be fewer than the clamp allows: 10 rows on 2 threads aim at 8 tasks, get 2 rows each and
  // make 5.
  return (count + per - 1) / per;
}

void ConvertRowsInParallel(const RowConverter &converter, WorkerPool &pool, const uint8_t *in,
                           size_t inStride, uint8_t *out, size_t outStride, int width, int count) {
  const int per = RowsPerTask(count, pool.Size());
  pool.Run(ConversionTasks(count, pool.Size()), [&](int task, int) {
    const int first = task * per;
    const int rows = std::min(per, count - first);
    converter.ConvertRows(in + static_cast<size_t>(first) * inStride, inStride,
                          out + static_cast<size_t>(first) * outStride, outStride, width, rows);
  });
}

} // namespace inkband::engine
