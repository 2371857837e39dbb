// Run-time choice of the render kernels' path.
#include "engine/render_kernel_path.h"

#include <atomic>

namespace inkband::engine {
namespace {

std::atomic<int> g_path{-1};

} // namespace

bool Avx2RenderPathSupported() {
#if INKBAND_RENDER_AVX2
  // Checks the OS's saving of the vector registers too; the features of
  // INKBAND_RENDER_TARGET_AVX2.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

RenderPath ActiveRenderPath() {
  int path = g_path.load(std::memory_order_relaxed);
  if (path < 0) {
    path = static_cast<int>(Avx2RenderPathSupported() ? RenderPath::Avx2 : RenderPath::Portable);
    g_path.store(path, std::memory_order_relaxed);
  }
  return static_cast<RenderPath>(path);
}

bool ForceRenderPath(RenderPath path) {
  if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
    return false;
  g_path.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

} // namespace inkband::engine
