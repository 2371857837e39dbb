// Run-time choice of the kernels' code path.
#include "core/kernel_path.h"

#include <atomic>

namespace inkband {

namespace {

// Picks the kernel path on first use and caches it in one atomic byte; 0xFF is no KernelPath
// value, so it can mark the cache as still empty.
constexpr uint8_t kUnresolved = 0xFF;
std::atomic<uint8_t> g_path{kUnresolved};

[[nodiscard]] bool CpuHasAvx2() {
#if INKBAND_HAVE_AVX2_KERNELS
  // Checks the OS's saving of the vector registers too.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

[[nodiscard]] KernelPath DetectedPath() {
  return CpuHasAvx2() ? KernelPath::Avx2 : KernelPath::Portable;
}

} // namespace

KernelPath ActiveKernelPath() {
  // Relaxed order is enough: the byte guards no other data, and threads that race here detect the
  // same CPU and store the same value.
  uint8_t path = g_path.load(std::memory_order_relaxed);
  if (path == kUnresolved) [[unlikely]] {
    path = static_cast<uint8_t>(DetectedPath());
    g_path.store(path, std::memory_order_relaxed);
  }
  return static_cast<KernelPath>(path);
}

#if defined(INKBAND_TEST_HOOKS)
namespace kernel_hooks {
bool Avx2Supported() { return CpuHasAvx2(); }
bool ForceKernelPath(KernelPath path) {
  // Refused before the store, so a failed force leaves the earlier path in place.
  if (path == KernelPath::Avx2 && !CpuHasAvx2())
    return false;
  g_path.store(static_cast<uint8_t>(path), std::memory_order_relaxed);
  return true;
}
void UseDetectedKernelPath() { g_path.store(static_cast<uint8_t>(DetectedPath())); }
} // namespace kernel_hooks
#endif

} // namespace inkband
