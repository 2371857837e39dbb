// Registration helpers shared by the benchmarks.
//
// Every benchmark is named "<group>/<case>:<role>": bench/run pairs the role
// "inkband" of a case with its reference roles measured in the same process
// and prints their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace inkband::bench {

// Registers fn under "<group>/<case>:<role>", with the repetition settings
// given on the command line.
inline benchmark::internal::Benchmark *Register(const std::string &group, const std::string &kase,
                                                const std::string &role,
                                                std::function<void(benchmark::State &)> fn) {
  const std::string name = group + "/" + kase + ":" + role;
  return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State &state) { fn(state); });
}

// A block with its own alignment: address = 4096-aligned base + offset.
struct AlignedBytes {
  uint8_t *base = nullptr;
  uint8_t *data = nullptr;
  size_t size = 0;
  AlignedBytes() = default;
  AlignedBytes(size_t n, size_t offset) : size(n) {
    base =
        static_cast<uint8_t *>(std::aligned_alloc(4096, (n + offset + 4096 + 4095) / 4096 * 4096));
    data = base + offset;
  }
  AlignedBytes(const AlignedBytes &) = delete;
  AlignedBytes &operator=(const AlignedBytes &) = delete;
  AlignedBytes(AlignedBytes &&o) noexcept : base(o.base), data(o.data), size(o.size) {
    o.base = o.data = nullptr;
  }
  AlignedBytes &operator=(AlignedBytes &&o) noexcept {
    std::swap(base, o.base);
    std::swap(data, o.data);
    std::swap(size, o.size);
    return *this;
  }
  ~AlignedBytes() { std::free(base); }
};

} // namespace inkband::bench
