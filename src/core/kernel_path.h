// Which code path the coding kernels take: portable word-at-a-time code, or
// AVX2 vector code on CPUs that have it.
#pragma once

#include <cstdint>

// AVX2 kernels exist on x86-64 unless the build asks for the portable path only.
#if defined(__x86_64__) && !defined(INKBAND_PORTABLE_KERNELS)
#define INKBAND_HAVE_AVX2_KERNELS 1
#define INKBAND_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define INKBAND_HAVE_AVX2_KERNELS 0
#endif

namespace inkband {

enum class KernelPath : uint8_t { Portable, Avx2 };

// The path of every kernel, chosen once from the CPU on first use and the
// same for all instances: it is the only writable state they share, and
// every thread that resolves it stores the same value.
[[nodiscard]] KernelPath ActiveKernelPath();

#if defined(INKBAND_TEST_HOOKS)
// For tests of the static library only: run every path on this machine.
namespace kernel_hooks {
[[nodiscard]] bool Avx2Supported();
// Forces a path (Avx2 only when supported; returns whether it took effect).
bool ForceKernelPath(KernelPath path);
// Back to the path the CPU selects.
void UseDetectedKernelPath();
} // namespace kernel_hooks
#endif

} // namespace inkband
