// The rendering engine: separation, halftoning and packing of page rows,
// against the plain per-pixel rendering (per-pixel separation, serpentine
// Floyd-Steinberg pixel by pixel, plain packing) measured in the same run;
// and the engine on N threads against itself on one. Render/<case> is the
// default method (raster diffusion), against the plain rendering and against
// banded diffusion (the default before it), Render/<case>/mask the
// blue-noise mask; Halftone/<case> is the mask's halftoning and packing alone.
//
// Input pages are synthetic A4 bands at 600 dpi (4960 pixels a row): a
// photo-like RGB image (smooth gradients with noise), a text page in CMYK
// and in gray (mostly paper white, strokes of full ink with grey edges).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/band_renderer.h"
#include "engine/halftone.h"
#include "engine/ink_separation.h"
#include "engine/render_kernel_path.h"
#include "line_generators.h"

namespace inkband::bench {
namespace {

using engine::ColorModel;

// Measures the rendering steps on synthetic pages, together and one by one, against plain
// per-pixel code. RegisterAll runs before main, makes the input for each case and registers bodies
// that share it. The bodies build their engines and buffers outside the timed loop and report
// plane-pixels, so that their rates can be compared. The choice of render path is shared by the
// whole process: a body that forces a path puts the best supported one back before it returns, and
// the next body relies on that.
constexpr int kWidth = 4960;
// 64 rows of RGB are 64 * 14880 = 952320 bytes of input per iteration.
constexpr int kRows = 64;

enum class Content { Photo, Text };

// Rows lie back to back without padding, so the bodies get the row count by dividing the size by
// RowBytes().
struct Input {
  ColorModel model;
  std::vector<uint8_t> rows;
  // For example 4960 * 3 = 14880 bytes for RGB and 4960 * 4 = 19840 for CMYK.
  [[nodiscard]] size_t RowBytes() const {
    return static_cast<size_t>(kWidth) * static_cast<size_t>(engine::ChannelsOf(model));
  }
};

// The generator starts from a fixed seed, so the same arguments give the same page and runs can be
// compared.
Input MakeInput(Content content, ColorModel model, int rows) {
  Input in{model, {}};
  const int channels = engine::ChannelsOf(model);
  // CMYK values are amounts of ink, so bare paper is 0; in RGB and gray they are light, so it is
  // 255.
  const uint8_t white = model == ColorModel::Cmyk ? 0 : 255;
  in.rows.assign(in.RowBytes() * static_cast<size_t>(rows), white);
  Rng rng(77);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Pixel 2 of row 1 in RGB starts at byte (4960 + 2) * 3 = 14886.
      uint8_t *px = in.rows.data() + (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) *
                                         static_cast<size_t>(channels);
      if (content == Content::Photo) {
        for (int c = 0; c < channels; ++c) {
          // The wave runs from 0.05 to 0.95, so v is 12 to 242 before the noise of -8 to 8 and 4
          // to 250 after it. The clamp guards against changed constants.
          const double wave =
              0.5 + 0.45 * std::sin(x * (0.0021 + 0.0013 * c) + y * 0.011 * (c + 1));
          const int v = static_cast<int>(wave * 255) + static_cast<int>(rng.Next() % 17) - 8;
          px[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      } else {
        // Lines of text: 70 of every 100 rows carry words, 10% of their
        // pixels ink with anti-aliased edges; the rest is white.
        const bool line = y % 100 < 70 && x > 400 && x < kWidth - 400;
        // Outside the text no random number is drawn, so changing the margins also changes the
        // pixels that follow.
        if (line && rng.Next() % 100 < 10) {
          // Two of three inked pixels are full ink; the third takes a random value, standing for a
          // soft edge.
          const uint8_t ink = rng.Next() % 3 ? 255 : static_cast<uint8_t>(rng.Next());
          // Text uses the black channel alone and leaves C, M and Y at 0. In RGB and gray the ink
          // is turned into light, so full ink becomes 0 in each channel.
          if (model == ColorModel::Cmyk)
            px[3] = ink;
          else
            for (int c = 0; c < channels; ++c)
              px[c] = static_cast<uint8_t>(255 - ink);
        }
      }
    }
  return in;
}

// Makes one plane per letter, in the order of the string, with the same depth for each: "CMYK", 4,
// 6 gives four planes of 4 bits a pixel and six levels.
engine::PlaneLayout Layout(const std::string &inks, int bits, int levels) {
  engine::PlaneLayout layout;
  layout.bitsPerPixel = bits;
  for (const char ink : inks)
    layout.planes.push_back({ink, levels, bits, 0});
  return layout;
}

struct Case {
  std::string name;
  Content content;
  ColorModel model;
  engine::PlaneLayout layout;
};

// Makes a new list on each call. RegisterAll picks entries 0 and 3 by position for the thread
// cases, so a new case belongs at the end.
std::vector<Case> Cases() {
  return {
      {"photo_rgb_cmykcm6", Content::Photo, ColorModel::Rgb, Layout("CMYKcm", 4, 6)},
      {"photo_cmyk_cmyk6", Content::Photo, ColorModel::Cmyk, Layout("CMYK", 4, 6)},
      {"photo_rgb_cmyk2", Content::Photo, ColorModel::Rgb, Layout("CMYK", 1, 2)},
      {"text_cmyk_cmyk2", Content::Text, ColorModel::Cmyk, Layout("CMYK", 1, 2)},
      {"text_gray_k2", Content::Text, ColorModel::Gray, Layout("K", 1, 2)},
  };
}

// out holds pointers into the buffers owned by planes, in the same order. The buffers must not be
// resized afterwards, and a copy's pointers would still lead to the original.
struct Output {
  std::vector<std::vector<uint8_t>> planes;
  std::vector<uint8_t *> out;
  Output(const engine::PlaneLayout &layout, size_t stride, int rows) {
    for (size_t p = 0; p < layout.planes.size(); ++p)
      planes.emplace_back(stride * static_cast<size_t>(rows));
    for (auto &p : planes)
      out.push_back(p.data());
  }
};

// Plane-pixels per iteration: the unit of every rate here.
int64_t PlanePixels(const Case &c, int rows) {
  // Six planes of 64 rows make 4960 * 64 * 6 = 1904640 a pass. Counting planes makes cases with
  // different inks comparable.
  return static_cast<int64_t>(kWidth) * rows * static_cast<int64_t>(c.layout.planes.size());
}

// Times RenderBand alone: one engine and one output buffer serve all iterations, so the cost of
// setting them up stays out of the result.
void EngineBody(benchmark::State &state, const Case &c, const Input &in, int threads,
                engine::RenderPath path,
                engine::HalftoneMethod method = engine::RenderSettings{}.method) {
  // Forced before the engine is built, so that building and rendering run under the same path.
  engine::ForceRenderPath(path);
  engine::RenderSettings s;
  s.threads = threads;
  s.method = method;
  engine::BandRenderer engine(c.layout, kWidth, c.model, s);
  const int rows = static_cast<int>(in.rows.size() / in.RowBytes());
  Output o(c.layout, engine.Stride(), rows);
  for (auto _ : state) {
    engine.RenderBand(in.rows.data(), in.RowBytes(), rows, o.out);
    // Makes the compiler treat the written planes as read, so that it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  // The benchmark library calls these bytes, but the number passed is plane-pixels, so the printed
  // rate is plane-pixels per second.
  state.SetBytesProcessed(state.iterations() * PlanePixels(c, rows));
  // Restores what the processor supports, not the path that was active on entry, so a body never
  // inherits a path forced by an earlier one.
  engine::ForceRenderPath(engine::Avx2RenderPathSupported() ? engine::RenderPath::Avx2
                                                            : engine::RenderPath::Portable);
}

// The plain rendering, row by row, as the host did it: per-pixel separation,
// serpentine Floyd-Steinberg, plain packing.
void PlainBody(benchmark::State &state, const Case &c, const Input &in) {
  const int rows = static_cast<int>(in.rows.size() / in.RowBytes());
  const size_t stride = engine::RowStride(kWidth, c.layout.bitsPerPixel);
  Output o(c.layout, stride, rows);
  // One object per plane, since the error carried from row to row belongs to a single ink.
  std::vector<engine::ErrorDiffusion> diffusion;
  std::vector<std::vector<uint8_t>> coverage;
  for (const auto &p : c.layout.planes) {
    diffusion.emplace_back(kWidth, p.levelCount);
    coverage.emplace_back(kWidth);
  }
  // Collected only after coverage has all its rows. The order follows the planes, and so the
  // letters of inks.
  std::vector<uint8_t *> cov;
  for (auto &v : coverage)
    cov.push_back(v.data());
  std::vector<uint8_t> levels(kWidth);
  const std::string inks = c.layout.Inks();
  for (auto _ : state) {
    for (int y = 0; y < rows; ++y) {
      engine::SeparateRow(in.rows.data() + in.RowBytes() * static_cast<size_t>(y), kWidth, c.model,
                          inks, cov);
      // levels is shared by the planes, so a row must be packed before the next plane overwrites
      // it.
      for (size_t p = 0; p < cov.size(); ++p) {
        diffusion[p].Row(cov[p], levels.data());
        engine::PackLevels(levels.data(), kWidth, c.layout.bitsPerPixel,
                           o.out[p] + stride * static_cast<size_t>(y));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PlanePixels(c, rows));
}

// Each kernel alone on one row block: separation, then halftone + packing.
void SeparateBody(benchmark::State &state, const Case &c, const Input &in, bool fast) {
  const int rows = static_cast<int>(in.rows.size() / in.RowBytes());
  std::vector<std::vector<uint8_t>> coverage(c.layout.planes.size(), std::vector<uint8_t>(kWidth));
  std::vector<uint8_t *> cov;
  for (auto &v : coverage)
    cov.push_back(v.data());
  // Built once outside the loop: whatever the separator prepares is not charged to the rows, while
  // SeparateRow is handed the inks each time.
  const engine::InkSeparator separator(c.layout.Inks(), c.model);
  const std::string inks = c.layout.Inks();
  for (auto _ : state) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t *row = in.rows.data() + in.RowBytes() * static_cast<size_t>(y);
      if (fast)
        benchmark::DoNotOptimize(separator.Row(row, kWidth, cov));
      else
        engine::SeparateRow(row, kWidth, c.model, inks, cov);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PlanePixels(c, rows));
}

// The coverage is worked out before timing starts, so the loop measures only halftoning and
// packing.
void HalftoneBody(benchmark::State &state, const Case &c, const Input &in, int mode) {
  // mode 0: mask (detected path), 1: mask portable, 2: plain diffusion + packing.
  const int rows = static_cast<int>(in.rows.size() / in.RowBytes());
  const size_t planes = c.layout.planes.size();
  // Plane p of row y sits at y * planes + p: with four planes, plane 1 of row 2 is entry 9.
  std::vector<std::vector<uint8_t>> coverage(planes * static_cast<size_t>(rows),
                                             std::vector<uint8_t>(kWidth));
  {
    const engine::InkSeparator separator(c.layout.Inks(), c.model);
    for (int y = 0; y < rows; ++y) {
      std::vector<uint8_t *> cov;
      for (size_t p = 0; p < planes; ++p)
        cov.push_back(coverage[static_cast<size_t>(y) * planes + p].data());
      separator.Row(in.rows.data() + in.RowBytes() * static_cast<size_t>(y), kWidth, cov);
    }
  }
  const size_t stride = engine::RowStride(kWidth, c.layout.bitsPerPixel);
  // One packed row is reused for all output, so DoNotOptimize below is needed to keep each result
  // from counting as unused.
  std::vector<uint8_t> out(stride), levels(kWidth);
  std::vector<engine::ErrorDiffusion> diffusion;
  for (const auto &p : c.layout.planes)
    diffusion.emplace_back(kWidth, p.levelCount);
  if (mode == 1)
    engine::ForceRenderPath(engine::RenderPath::Portable);
  // Fetched before the timed loop, so that whatever the first call costs is not measured.
  const engine::ThresholdMask &mask = engine::BlueNoiseMask();
  for (auto _ : state) {
    for (int y = 0; y < rows; ++y)
      for (size_t p = 0; p < planes; ++p) {
        const uint8_t *cov = coverage[static_cast<size_t>(y) * planes + p].data();
        const int levelCount = c.layout.planes[p].levelCount;
        if (mode == 2) {
          diffusion[p].Row(cov, levels.data());
          engine::PackLevels(levels.data(), kWidth, c.layout.bitsPerPixel, out.data());
        } else {
          engine::ThresholdRow(cov, kWidth, levelCount, c.layout.bitsPerPixel, mask.Row(y),
                               static_cast<int>(p) * 37, out.data());
        }
        benchmark::DoNotOptimize(out.data());
      }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PlanePixels(c, rows));
  engine::ForceRenderPath(engine::Avx2RenderPathSupported() ? engine::RenderPath::Avx2
                                                            : engine::RenderPath::Portable);
}

// The return value serves only to initialise the constant below, which makes the call happen
// before main.
int RegisterAll() {
  // Read once, before any body has forced a path, and copied into the lambdas.
  const engine::RenderPath detected = engine::ActiveRenderPath();
  for (const Case &c : Cases()) {
    // The lambdas of one case share this input. Their shared pointers keep it alive after this
    // function returns.
    auto in = std::make_shared<Input>(MakeInput(c.content, c.model, kRows));
    // The default (raster diffusion), banded diffusion and the blue-noise mask.
    Register("Render", c.name, "inkband",
             [c, in, detected](benchmark::State &s) { EngineBody(s, c, *in, 1, detected); });
    Register("Render", c.name, "banded", [c, in, detected](benchmark::State &s) {
      EngineBody(s, c, *in, 1, detected, engine::HalftoneMethod::BandedDiffusion);
    });
    // Where the detected path is the portable one, "inkband" already measures it, so a second
    // series would only repeat it.
    if (detected == engine::RenderPath::Avx2)
      Register("Render", c.name, "portable", [c, in](benchmark::State &s) {
        EngineBody(s, c, *in, 1, engine::RenderPath::Portable);
      });
    Register("Render", c.name, "plain", [c, in](benchmark::State &s) { PlainBody(s, c, *in); });
    const auto mask = engine::HalftoneMethod::BlueNoise;
    Register("Render", c.name + "/mask", "inkband", [c, in, detected, mask](benchmark::State &s) {
      EngineBody(s, c, *in, 1, detected, mask);
    });
    // The same plain rendering as above, registered again so that the mask case has its reference
    // under its own name.
    Register("Render", c.name + "/mask", "plain",
             [c, in](benchmark::State &s) { PlainBody(s, c, *in); });
    Register("Separate", c.name, "inkband",
             [c, in](benchmark::State &s) { SeparateBody(s, c, *in, true); });
    Register("Separate", c.name, "plain",
             [c, in](benchmark::State &s) { SeparateBody(s, c, *in, false); });
    Register("Halftone", c.name, "inkband",
             [c, in](benchmark::State &s) { HalftoneBody(s, c, *in, 0); });
    if (detected == engine::RenderPath::Avx2)
      Register("Halftone", c.name, "portable",
               [c, in](benchmark::State &s) { HalftoneBody(s, c, *in, 1); });
    Register("Halftone", c.name, "plain",
             [c, in](benchmark::State &s) { HalftoneBody(s, c, *in, 2); });
  }
  // One page band of 512 rows on N threads against one thread.
  const int most = engine::ThreadCountFor(0);
  // The braces copy the two cases, so the lists they are taken from may go away.
  for (const Case &c : {Cases()[0], Cases()[3]}) {
    auto in = std::make_shared<Input>(MakeInput(c.content, c.model, 512));
    std::vector<int> counts;
    // Doubles up to the limit, then adds the limit if it was missed: 6 threads give 1, 2, 4, 6,
    // while 8 give 1, 2, 4, 8 without a duplicate.
    for (int n = 1; n <= most; n *= 2)
      counts.push_back(n);
    if (counts.back() != most)
      counts.push_back(most);
    for (const int n : counts) {
      // Wall-clock time, because the CPU time of the calling thread would leave out the work of
      // the others.
      Register("Threads", c.name + "/t" + std::to_string(n), "inkband",
               [c, in, n, detected](benchmark::State &s) { EngineBody(s, c, *in, n, detected); })
          ->UseRealTime();
      Register("Threads", c.name + "/mask/t" + std::to_string(n), "inkband",
               [c, in, n, detected](benchmark::State &s) {
                 EngineBody(s, c, *in, n, detected, engine::HalftoneMethod::BlueNoise);
               })
          ->UseRealTime();
      Register("Threads", c.name + "/banded/t" + std::to_string(n), "inkband",
               [c, in, n, detected](benchmark::State &s) {
                 EngineBody(s, c, *in, n, detected, engine::HalftoneMethod::BandedDiffusion);
               })
          ->UseRealTime();
    }
  }
  return 0;
}

const int registered = RegisterAll();

} // namespace
} // namespace inkband::bench

BENCHMARK_MAIN();
