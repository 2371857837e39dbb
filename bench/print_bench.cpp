// `inkband print` of an A4 600-dpi photo (4960 x 7016 RGB, a PPM, the
// quickest format to read, so that the rendering shows) with the printer's
// profile against the same page without one, the whole command in this
// process: reading, colour conversion, rendering and the module, on the
// CPUs this process may use (`taskset -c 0,1` for two). Wall-clock time;
// both roles interleave in one run, and bench/run prints their ratio.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/commands.h"

namespace inkband::bench {
namespace {

constexpr int kWidth = 4960, kHeight = 7016;
const char kProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Smooth gradients with noise, as the colour benchmark's rows, over the
// whole page; written once per run.
std::string WritePhoto() {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("inkband-print-bench-" + std::to_string(::getpid()) + ".ppm"))
                               .string();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return {};
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  std::array<double, 4096> wave{};
  for (size_t i = 0; i < wave.size(); ++i)
    wave[i] = 100 * std::sin(static_cast<double>(i) * 2 * M_PI / wave.size());
  std::mt19937 rng(1234);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t phase = static_cast<size_t>(x * (3 + c) + y * (2 + c) + 700 * c);
        const double v = 128 + wave[phase % wave.size()] + static_cast<int>(rng() % 7) - 3;
        row[static_cast<size_t>(x * 3 + c)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0 ? path : std::string();
}

void RegisterPage(const std::string &kase, const std::string &image,
                  const std::vector<std::string> &options) {
  auto print = [image, options](const std::vector<std::string> &extra, benchmark::State &state) {
    std::vector<std::string> args = {image, "-q", "-o", "/dev/null"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    for (auto _ : state)
      if (cli::RunPrint(args) != 0) {
        state.SkipWithError("inkband print failed");
        break;
      }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  };
  Register("Print", kase, "inkband",
           [print](benchmark::State &state) {
             print({"--icc", kProfile}, state);
           })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  Register("Print", kase, "no_profile", [print](benchmark::State &state) { print({}, state); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

struct Photo {
  std::string path = WritePhoto();
  ~Photo() {
    if (!path.empty())
      std::filesystem::remove(path);
  }
};

const Photo kPhoto;

const bool kRegistered = [] {
  if (kPhoto.path.empty()) {
    std::fprintf(stderr, "print bench: cannot write the photo\n");
    return false;
  }
  RegisterPage("photo600", kPhoto.path, {});
  RegisterPage("photo600_mask", kPhoto.path, {"--halftone", "blue-noise"});
  return true;
}();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();
