/*
 * Recognises plain raster streams by their sync word and reads byte ranges with pread, which
 * leaves the file position alone, so threads can share one descriptor.
 */
#include "raster_file_rows.h"

#include <cups/raster.h>
#include <unistd.h>

#include <cerrno>

namespace inkband::filter {

bool IsPlainRasterSync(uint32_t sync) {
  return sync == CUPS_RASTER_SYNC || sync == CUPS_RASTER_SYNCv1;
}

long long ReadFileBytes(int fd, long long offset, uint8_t *into, size_t bytes, int *error) {
  size_t done = 0;
  while (done < bytes) {
    // A short read continues where it stopped, and EINTR repeats the call.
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

} // namespace inkband::filter
