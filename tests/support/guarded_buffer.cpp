// Guard-page buffers for overread and overwrite tests.
#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace inkband::test {

GuardedBuffer::GuardedBuffer(size_t size, Guard guard) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes need a body of 8192 and a mapping
  // of 16384.
  const size_t body = (size + page - 1) / page * page;
  mapLen_ = body + 2 * page;
  void *m = mmap(nullptr, mapLen_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    std::abort();
  map_ = static_cast<uint8_t *>(m);
  mprotect(map_, page, PROT_NONE);
  mprotect(map_ + page + body, page, PROT_NONE);
  // Ending at the rear guard puts data_ at offset 7288 in that example, so it need not be aligned.
  data_ = guard == Guard::After ? map_ + page + body - size : map_ + page;
}

GuardedBuffer::~GuardedBuffer() { munmap(map_, mapLen_); }

} // namespace inkband::test
