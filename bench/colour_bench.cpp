// Colour management's cost per pixel: Little CMS's 8-bit sRGB -> CMYK
// transform through the printer's profile against the built-in formula
// (complement and gray-component replacement) on the same rows, and the
// whole row rendering (separation, error diffusion, packing) with and
// without it. Rows of an A4 page at 600 dpi: photo-like (smooth gradients
// with noise) and mostly white (text lines and a picture block). And the soft
// proof of rendered planes against converting each halftoned dot.
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/colour_management.h"
#include "engine/ink_separation.h"
#include "engine/plane_render.h"

namespace inkband::bench {
namespace {

constexpr int kWidth = 4960;
constexpr int kRows = 64;
const char kProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::vector<uint8_t> PhotoRows() {
  std::vector<uint8_t> rgb;
  std::mt19937 rng(1234);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = 128 + 100 * std::sin(x * (0.002 + 0.001 * c) + y * 0.05 + c);
        rgb.push_back(
            static_cast<uint8_t>(std::clamp(v + static_cast<int>(rng() % 7) - 3, 0.0, 255.0)));
      }
  return rgb;
}

// About four fifths white: text-like strokes and a picture block.
std::vector<uint8_t> MostlyWhiteRows() {
  std::vector<uint8_t> rgb = PhotoRows();
  std::mt19937 rng(99);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t *px = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      const bool picture = x >= 3000 && x < 3900;
      const bool stroke = (x / 7 + y / 5) % 9 == 0 && rng() % 3 == 0;
      if (picture)
        continue;
      const uint8_t v = stroke ? 20 : 255;
      px[0] = px[1] = px[2] = v;
    }
  return rgb;
}

std::unique_ptr<engine::ColourJob> OpenJob() {
  engine::ColourOptions options;
  options.outputProfile = kProfile;
  options.intent = engine::RenderingIntent::Relative;
  std::string error;
  auto job = engine::ColourJob::Open(options, engine::DeviceInks::Cmyk, &error);
  if (!job)
    std::fprintf(stderr, "colour bench: %s\n", error.c_str());
  return job;
}

engine::PlaneLayout FourPlanes() {
  engine::PlaneLayout layout;
  layout.bitsPerPixel = 4;
  for (char ink : std::string("CMYK"))
    layout.planes.push_back({ink, 6, 4, 0});
  return layout;
}

// The engine row by row on one thread.
engine::RenderSettings OneThread() {
  engine::RenderSettings s;
  s.threads = 1;
  return s;
}

void Done(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth * 3);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth);
}

void RegisterContent(const std::string &kase, std::vector<uint8_t> (*make)()) {
  auto rows = std::make_shared<std::vector<uint8_t>>(make());
  auto job = std::shared_ptr<engine::ColourJob>(OpenJob());
  if (!job)
    return;
  std::string error;
  const engine::RowConverter *converter =
      job->ConverterFor(engine::ColorModel::Rgb, engine::InputSpace::Srgb, {}, "bench", &error);

  // Separation alone: the transform against the formula, to CMYK amounts.
  Register("Colour", kase, "inkband", [rows, job, converter](benchmark::State &state) {
    std::vector<uint8_t> cmyk(static_cast<size_t>(kWidth) * 4 * kRows);
    for (auto _ : state) {
      converter->ConvertRows(rows->data(), kWidth * 3, cmyk.data(), kWidth * 4, kWidth, kRows);
      benchmark::DoNotOptimize(cmyk.data());
    }
    Done(state);
  });
  Register("Colour", kase, "formula", [rows](benchmark::State &state) {
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(kWidth));
    std::vector<uint8_t *> out = {planes[0].data(), planes[1].data(), planes[2].data(),
                                  planes[3].data()};
    for (auto _ : state) {
      for (int y = 0; y < kRows; ++y)
        engine::SeparateRow(rows->data() + static_cast<size_t>(y) * kWidth * 3, kWidth,
                            engine::ColorModel::Rgb, "CMYK", out);
      benchmark::DoNotOptimize(planes[0].data());
    }
    Done(state);
  });

  // Whole rows for four six-level planes: transform + the renderer's CMYK
  // path against the renderer's own RGB path.
  Register("Colour", kase + "_render", "inkband", [rows, job, converter](benchmark::State &state) {
    engine::BandRenderer renderer(FourPlanes(), kWidth, engine::ColorModel::Cmyk, OneThread());
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(renderer.Stride()));
    std::vector<uint8_t *> out = {planes[0].data(), planes[1].data(), planes[2].data(),
                                  planes[3].data()};
    std::vector<uint8_t> cmyk(static_cast<size_t>(kWidth) * 4);
    for (auto _ : state) {
      for (int y = 0; y < kRows; ++y) {
        converter->ConvertRows(rows->data() + static_cast<size_t>(y) * kWidth * 3, 0, cmyk.data(),
                               0, kWidth, 1);
        renderer.RenderBand(cmyk.data(), cmyk.size(), 1, out);
      }
      benchmark::DoNotOptimize(planes[0].data());
    }
    Done(state);
  });
  Register("Colour", kase + "_render", "builtin", [rows](benchmark::State &state) {
    engine::BandRenderer renderer(FourPlanes(), kWidth, engine::ColorModel::Rgb, OneThread());
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(renderer.Stride()));
    std::vector<uint8_t *> out = {planes[0].data(), planes[1].data(), planes[2].data(),
                                  planes[3].data()};
    for (auto _ : state) {
      for (int y = 0; y < kRows; ++y)
        renderer.RenderBand(rows->data() + static_cast<size_t>(y) * kWidth * 3, kWidth * 3, 1, out);
      benchmark::DoNotOptimize(planes[0].data());
    }
    Done(state);
  });
}

// The soft proof of rendered planes (the default job's six, through the
// profile): the ink over each pixel's box in one 16-bit conversion, bands on
// up to eight threads, against converting each halftoned dot in 8 bits.
void RegisterProof(const std::string &kase, std::vector<uint8_t> (*make)()) {
  engine::PlaneLayout layout;
  layout.bitsPerPixel = 4;
  for (char ink : std::string("CMYKcm"))
    layout.planes.push_back({ink, ink == 'K' ? 9 : 6, 4, 0});
  engine::PageImage page;
  page.width = kWidth;
  page.height = kRows;
  page.model = engine::ColorModel::Rgb;
  page.samples = make();
  auto planes =
      std::make_shared<std::vector<engine::PlaneRaster>>(engine::RenderPage(page, layout));
  engine::ColourOptions options;
  options.outputProfile = kProfile;
  std::string error;
  auto job = std::shared_ptr<engine::ColourJob>(
      engine::ColourJob::Open(options, engine::DeviceInks::Cmyk, &error));
  if (!job)
    return;
  Register("ColourProof", kase, "inkband", [planes, job](benchmark::State &state) {
    engine::PageImage proof;
    std::string why;
    for (auto _ : state) {
      if (!job->ProofPlanes(*planes, &proof, &why))
        state.SkipWithError(why.c_str());
      benchmark::DoNotOptimize(proof.samples.data());
    }
    Done(state);
  });
  Register("ColourProof", kase, "per_dot", [planes, job](benchmark::State &state) {
    std::vector<uint8_t> device(static_cast<size_t>(kWidth) * 4),
        rgb(static_cast<size_t>(kWidth) * 3);
    std::string why;
    for (auto _ : state) {
      for (int y = 0; y < kRows; ++y) {
        engine::DeviceRowOf(*planes, y, engine::DeviceInks::Cmyk, device.data());
        if (!job->ProofRows(device.data(), 0, rgb.data(), 0, kWidth, 1, &why))
          state.SkipWithError(why.c_str());
      }
      benchmark::DoNotOptimize(rgb.data());
    }
    Done(state);
  });
}

// Building a job's transform (once per job and input kind).
void RegisterSetup() {
  Register("ColourSetup", "open_job", "inkband", [](benchmark::State &state) {
    for (auto _ : state)
      benchmark::DoNotOptimize(OpenJob());
  })->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  RegisterContent("photo", PhotoRows);
  RegisterContent("mostly_white", MostlyWhiteRows);
  RegisterProof("photo", PhotoRows);
  RegisterProof("mostly_white", MostlyWhiteRows);
  RegisterSetup();
  return true;
}();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();
