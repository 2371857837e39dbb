// The memory-handle layer over the C allocator.
#include "core/mem_handle.h"

#include <cstdlib>

#if defined(INKBAND_ALLOC_HOOKS)
#include <atomic>
#endif

namespace inkband {

#if defined(INKBAND_ALLOC_HOOKS)
namespace {
// Hands out zero-filled calloc blocks whose handle is the address itself, so locking just returns
// it; hook builds also number requests and count live blocks.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_requests{0};
std::atomic<int64_t> g_failAt{0};
} // namespace

namespace alloc_hooks {
int64_t LiveBlocks() { return g_live.load(); }
int64_t Allocations() { return g_requests.load(); }
// Kept as an absolute request number: after 5 requests, n = 2 fails number 7. 0 never matches,
// since numbering starts at 1.
void FailAllocation(int64_t n) { g_failAt.store(n == 0 ? 0 : g_requests.load() + n); }
void Reset() {
  g_requests.store(0);
  g_failAt.store(0);
}
} // namespace alloc_hooks
#endif

MemHandle MemAlloc(int32_t size) {
  if (size <= 0)
    return nullptr;
#if defined(INKBAND_ALLOC_HOOKS)
  const int64_t n = ++g_requests;
  if (n == g_failAt.load())
    return nullptr;
#endif
  void *block = std::calloc(1, static_cast<size_t>(size));
#if defined(INKBAND_ALLOC_HOOKS)
  // Only a block really obtained counts, to match the decrement in MemFree.
  if (block != nullptr)
    ++g_live;
#endif
  return block;
}

void MemFree(MemHandle *slot) {
  if (slot == nullptr || *slot == nullptr)
    return;
  std::free(*slot);
#if defined(INKBAND_ALLOC_HOOKS)
  --g_live;
#endif
  *slot = nullptr;
}

void *MemLock(MemHandle handle) { return handle; }

void MemUnlock(MemHandle) {}

} // namespace inkband
