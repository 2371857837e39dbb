// The memory-handle layer: every block of the module comes from here.
//
// Blocks are fixed and zero-filled; a handle is the block's address. Builds
// with INKBAND_ALLOC_HOOKS (the static library that tests link) also count
// live blocks and can make the n-th allocation fail; the shared library has
// neither, so instances share no writable state.
#pragma once

#include <cstdint>

#include "inkband/inkband.h"

namespace inkband {

// Size of 0 or less yields null without asking the system.
[[nodiscard]] MemHandle MemAlloc(int32_t size);
// Releases the block in *slot and nulls the slot; null address or slot: no-op.
void MemFree(MemHandle *slot);
[[nodiscard]] void *MemLock(MemHandle handle);
void MemUnlock(MemHandle handle);

// Typed lock, for brevity at the call sites.
template <typename T> [[nodiscard]] T *LockAs(MemHandle handle) {
  return static_cast<T *>(MemLock(handle));
}

#if defined(INKBAND_ALLOC_HOOKS)
namespace alloc_hooks {
// Blocks allocated and not yet freed.
[[nodiscard]] int64_t LiveBlocks();
// Successful-or-failed allocation requests that reached the system since the
// last Reset (sizes <= 0 do not count).
[[nodiscard]] int64_t Allocations();
// Make the n-th allocation request from now fail (1-based); 0 turns it off.
void FailAllocation(int64_t n);
// Counts restart at 0 and failure injection is off; live blocks are kept.
void Reset();
} // namespace alloc_hooks
#endif

} // namespace inkband
