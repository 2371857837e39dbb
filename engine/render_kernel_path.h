// Which code path the render kernels take: portable code, or AVX2 vector code
// on CPUs that have it. Both give the same bytes; tests run both. This is the
// engine's one probe of the CPU: every renderer, halftoner and separator
// takes the path active when it is made and keeps it. The features are the
// module's (src/core/kernel_path.h), so that "the AVX2 path" names the same
// CPUs on both sides of libinkband.so, which shares no code with the hosts.
#pragma once

#if defined(__x86_64__) && !defined(INKBAND_PORTABLE_KERNELS)
#define INKBAND_RENDER_AVX2 1
// The features Avx2RenderPathSupported() checks, no more.
#define INKBAND_RENDER_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define INKBAND_RENDER_AVX2 0
#endif

namespace inkband::engine {

enum class RenderPath { Portable, Avx2 };

// Chosen from the CPU on first use (or forced).
[[nodiscard]] RenderPath ActiveRenderPath();
[[nodiscard]] bool Avx2RenderPathSupported();
// Forces a path for the whole process (Avx2 only where supported; returns
// whether it took effect). For tests and benchmarks.
bool ForceRenderPath(RenderPath path);

} // namespace inkband::engine
