// The light/dark hand-over of cyan and magenta along a ramp: the texture
// (the noise of the printed lightness, as the eye blurs it) rises smoothly
// from the light ink's to the dark ink's, without the step the dark ink's
// first dots on a full light ink make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/ink_preview.h"
#include "engine/plane_render.h"
#include "engine/separation_tables.h"

namespace inkband::engine {
namespace {

constexpr int kWidth = 1024, kHeight = 640;
// 64 columns: 16 steps of the ramp's amount a window.
constexpr int kWindow = 64;

double Linear(int s) {
  const double c = s / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Lightness(double y) { return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y; }

// The ramp of one ink (0 .. 255 left to right) through the renderer, seen
// as the simulated inks over white: per window of columns, the mean over
// its columns of each column's standard deviation down the rows of L*, after
// a Gaussian blur of 3 pixels (about a minute of arc at 30 cm, 600 dpi),
// where the eye averages the dots.
std::vector<double> RampNoise(int channel, const PlaneLayout &layout, HalftoneMethod method,
                              std::shared_ptr<const SeparationTables> tables, double kSigma = 3) {
  PageImage page = MakeBlankPage(kWidth, kHeight, ColorModel::Cmyk);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      page.Row(y)[4 * x + channel] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
  RenderSettings settings;
  settings.method = method;
  settings.separation = std::move(tables);
  const PageImage picture = CompositeInks(RenderPage(page, layout, settings));
  std::vector<double> luminance(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < luminance.size(); ++i) {
    const uint8_t *px = picture.samples.data() + 3 * i;
    luminance[i] = 0.2126 * Linear(px[0]) + 0.7152 * Linear(px[1]) + 0.0722 * Linear(px[2]);
  }
  const int kReach = static_cast<int>(3 * kSigma);
  std::vector<double> kernel;
  double sum = 0;
  for (int i = -kReach; i <= kReach; ++i)
    sum += kernel.emplace_back(std::exp(-i * i / (2 * kSigma * kSigma)));
  for (double &k : kernel)
    k /= sum;
  auto blur = [&](const std::vector<double> &in, bool rows) {
    std::vector<double> out(in.size());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        double v = 0;
        for (int i = -kReach; i <= kReach; ++i) {
          const int xx = rows ? std::clamp(x + i, 0, kWidth - 1) : x;
          const int yy = rows ? y : std::clamp(y + i, 0, kHeight - 1);
          v += kernel[static_cast<size_t>(i + kReach)] * in[static_cast<size_t>(yy * kWidth + xx)];
        }
        out[static_cast<size_t>(y * kWidth + x)] = v;
      }
    return out;
  };
  const std::vector<double> blurred = blur(blur(luminance, true), false);
  std::vector<double> noise;
  for (int x0 = 0; x0 < kWidth; x0 += kWindow) {
    double windowNoise = 0;
    for (int x = x0; x < x0 + kWindow; ++x) {
      double m1 = 0, m2 = 0;
      int n = 0;
      for (int y = kReach; y < kHeight - kReach; ++y, ++n) {
        const double l = Lightness(blurred[static_cast<size_t>(y * kWidth + x)]);
        m1 += l;
        m2 += l * l;
      }
      m1 /= n;
      windowNoise += std::sqrt(std::max(0.0, m2 / n - m1 * m1));
    }
    noise.push_back(windowNoise / kWindow);
  }
  return noise;
}

// The largest rise of the noise from one window to the next, past the
// first window (paper white's is next to nothing).
double WorstRise(const std::vector<double> &noise) {
  double worst = 0;
  for (size_t i = 2; i < noise.size(); ++i)
    worst = std::max(worst, noise[i] / noise[i - 1]);
  return worst;
}

PlaneLayout SixInks(std::vector<int> levels) {
  PlaneLayout layout;
  layout.bitsPerPixel = 4;
  const std::string inks = "CMYKcm";
  for (size_t p = 0; p < inks.size(); ++p)
    layout.planes.push_back({inks[p], levels[p], 4, 0});
  return layout;
}

// The split before the hand-over was data: light ink alone up to its full
// coverage at 96, the dark ink only from there.
std::shared_ptr<const SeparationTables> LightInkFullFirst() {
  auto t = std::make_shared<SeparationTables>(DefaultSeparation());
  for (int v = 0; v < 256; ++v) {
    const int dark = v <= 96 ? 0 : (v - 96) * 255 / 159;
    t->darkShare[static_cast<size_t>(v)] = static_cast<uint8_t>(dark);
    t->lightShare[static_cast<size_t>(v)] =
        static_cast<uint8_t>(v <= 96 ? v * 255 / 96 : 255 - dark);
  }
  return t;
}

TEST(LightInkHandOver, DarkDotsStartBeforeTheLightInkIsFull) {
  const SeparationTables &t = DefaultSeparation();
  int first = 0;
  while (t.darkShare[static_cast<size_t>(first)] == 0)
    ++first;
  EXPECT_LE(t.lightShare[static_cast<size_t>(first)], 255 * 8 / 10)
      << "first dark dot at " << first;
  EXPECT_LT(*std::max_element(t.lightShare.begin(), t.lightShare.end()), 255);
  for (int v = 0; v < 256; ++v) {
    const double laid = t.darkShare[static_cast<size_t>(v)] +
                        t.lightShare[static_cast<size_t>(v)] * kLightInkDensity / 255.0;
    EXPECT_NEAR(laid, v, 0.19) << "amount " << v;
  }
}

// The texture's largest rise from one window to the next along the cyan and
// the magenta ramp. Measured with kLightDarkHandOver (cyan, magenta): the
// default job's planes 1.65, 1.75 under banded diffusion and 1.36, 1.30 under
// the mask; 16-level light inks 2.39, 2.56 and 1.83, 1.85. Raster diffusion:
// 1.71, 1.75; 16-level light inks 3.48, 3.31. With the light ink
// laid full first: 2.81, 4.42; 1.12, 1.22 (the mask keeps a six-level pair
// apart, dot off dot, and had no step); 4.75, 4.90; 3.68, 3.37. The first
// dark dots of a six-level plane among 16-level light ink, the smoothest
// texture there is, still double its noise. The bounds leave about a tenth
// for the measure's own scatter.
TEST(LightInkHandOver, TheTextureRisesSmoothlyAlongARamp) {
  struct Case {
    const char *name;
    PlaneLayout layout;
    HalftoneMethod method;
    double bound;
  };
  const Case cases[] = {
      {"default job, banded diffusion", SixInks({6, 6, 6, 9, 6, 6}),
       HalftoneMethod::BandedDiffusion, 2.1},
      {"default job, mask", SixInks({6, 6, 6, 9, 6, 6}), HalftoneMethod::BlueNoise, 1.6},
      {"16-level light inks, banded diffusion", SixInks({6, 6, 6, 6, 16, 16}),
       HalftoneMethod::BandedDiffusion, 3.0},
      {"16-level light inks, mask", SixInks({6, 6, 6, 6, 16, 16}), HalftoneMethod::BlueNoise, 2.1},
      {"default job, raster diffusion", SixInks({6, 6, 6, 9, 6, 6}),
       HalftoneMethod::RasterDiffusion, 2.1},
      {"16-level light inks, raster diffusion", SixInks({6, 6, 6, 6, 16, 16}),
       HalftoneMethod::RasterDiffusion, 3.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const int channel : {0, 1}) {
      const double rise = WorstRise(RampNoise(channel, c.layout, c.method, nullptr));
      EXPECT_LE(rise, c.bound) << (channel == 0 ? "cyan" : "magenta");
      std::printf("%s, %s: largest rise of the noise a window %.2f\n", c.name,
                  channel == 0 ? "cyan" : "magenta", rise);
    }
  }
  // The measure sees the step of the light ink laid full first.
  double step = 0;
  for (const int channel : {0, 1})
    step = std::max(
        step, WorstRise(RampNoise(channel, cases[0].layout, cases[0].method, LightInkFullFirst())));
  EXPECT_GT(step, 3.0);
  std::printf("light ink full first, banded diffusion: %.2f\n", step);
}

} // namespace
} // namespace inkband::engine
