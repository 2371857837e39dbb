#include "raster_file_rows.h"

#include <cups/raster.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace inkband::filter {

namespace {

// Parts smaller than this are not worth a thread.
constexpr size_t kMinPart = 256 * 1024;

} // namespace

bool IsPlainRasterSync(uint32_t sync) {
  return sync == CUPS_RASTER_SYNC || sync == CUPS_RASTER_SYNCv1;
}

long long ReadFileBytes(int fd, long long offset, uint8_t *into, size_t bytes, int *error) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(fd, into + done, bytes - done,
                            static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break; // the file ends here
    } else if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  return static_cast<long long>(done);
}

long long ReadFileRange(int fd, long long offset, uint8_t *into, size_t bytes,
                        engine::WorkerPool &pool, int *error) {
  const int parts =
      static_cast<int>(std::clamp<size_t>(bytes / kMinPart, 1, static_cast<size_t>(pool.Size())));
  std::vector<size_t> got(static_cast<size_t>(parts), 0);
  std::atomic<int> failure{0};
  pool.Run(parts, [&](int part, int) {
    const size_t from = bytes * static_cast<size_t>(part) / static_cast<size_t>(parts);
    const size_t end = bytes * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
    int partError = 0;
    const long long n = ReadFileBytes(fd, offset + static_cast<long long>(from), into + from,
                                      end - from, &partError);
    if (n < 0)
      failure = partError;
    got[static_cast<size_t>(part)] = n < 0 ? 0 : static_cast<size_t>(n);
  });
  if (failure != 0) {
    *error = failure;
    return -1;
  }
  // The bytes before the first short part are all there.
  long long total = 0;
  for (int part = 0; part < parts; ++part) {
    const size_t from = bytes * static_cast<size_t>(part) / static_cast<size_t>(parts);
    const size_t end = bytes * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
    total += static_cast<long long>(got[static_cast<size_t>(part)]);
    if (got[static_cast<size_t>(part)] < end - from)
      break;
  }
  return total;
}

} // namespace inkband::filter
