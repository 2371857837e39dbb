// Raster diffusion: the rule is the generated data; the engine gives one
// plain serial raster scan's bytes on every path, for any threads and bands,
// on pages of every kind of content; paper white clears the error; flat
// tones keep their ink; and a wide flat tint shows no seam at any period
// the engine ever cut pages into (banded diffusion's do show).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/halftone.h"
#include "engine/ink_separation.h"
#include "engine/raster_weights.h"
#include "engine/render_kernel_path.h"
#include "engine/threshold_halftone.h"
#include "support/sanitized_build.h"

namespace inkband::engine {
namespace {

using test::kSanitized;

TEST(RasterRule, IsTheGeneratedDataAndPassesEveryErrorOnWhole) {
  EXPECT_EQ(RasterRuleChecksum(), 0x5234a7f1d728ecd9ull);
  const auto &rule = RasterRule();
  for (int f = 0; f < kRasterFractions; ++f) {
    const RasterStep &t = rule[static_cast<size_t>(f)];
    EXPECT_EQ(t.ahead + t.twoAhead + t.threeBehind + t.twoBehind + t.behind + t.below,
              kRasterWeightUnit)
        << "fraction " << f;
    EXPECT_GT(t.ahead + t.below, 0) << "fraction " << f;
    if (f > 0) {
      // Ink and paper are treated alike: f and 255 - f are mirror tones.
      const RasterStep &m = rule[static_cast<size_t>(255 - f)];
      EXPECT_TRUE(m.ahead == t.ahead && m.twoAhead == t.twoAhead &&
                  m.threeBehind == t.threeBehind && m.twoBehind == t.twoBehind &&
                  m.behind == t.behind && m.below == t.below && m.modulation == t.modulation)
          << "fraction " << f;
    }
  }
  // The keys give the table.
  EXPECT_EQ(ExpandRasterKeys(RasterKeys()), rule);
}

// One plane's serial raster scan, written out plainly: the rule as its
// header states it, one row after the other, nothing skipped.
std::vector<uint8_t> SerialScan(const std::vector<uint8_t> &coverage, int width, int height,
                                int levelCount, const ThresholdMask &mask, int dx, int dy) {
  const int top = levelCount - 1;
  std::vector<uint8_t> levels(coverage.size());
  const size_t pad = 4;
  std::vector<int64_t> row(static_cast<size_t>(width) + 2 * pad), next(row.size());
  for (int y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      const size_t at = static_cast<size_t>(x) + pad;
      const int v = coverage[i];
      if (v == 0) {
        levels[i] = 0;
        continue;
      }
      const RasterStep &s = RasterRule()[static_cast<size_t>(v * top % 255)];
      const int64_t want = v * top + ((row[at] + 8) >> 4);
      const int t = mask.At(x + dx, y + dy) - 127;
      const int shift = t >= 0 ? t * s.modulation / 256 : -(-t * s.modulation / 256);
      const int64_t n = want + 127 + shift;
      const int q = n <= 0 ? 0 : static_cast<int>(std::min<int64_t>(n / 255, top));
      const int64_t e = want - 255 * q;
      levels[i] = static_cast<uint8_t>(q);
      row[at + 1] += e * s.ahead;
      row[at + 2] += e * s.twoAhead;
      next[at - 3] += e * s.threeBehind;
      next[at - 2] += e * s.twoBehind;
      next[at - 1] += e * s.behind;
      next[at] += e * s.below;
    }
    row.swap(next);
  }
  return levels;
}

enum class Content { Noise, Flat, Ramp, Text, Islands, Extremes };

// Coverage of a plane's page: what each kind asks of the diffusion, with
// blank rows, blank runs and rows of full ink on paper among them.
std::vector<uint8_t> PageOf(Content content, int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> page(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t &v =
          page[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      switch (content) {
      case Content::Noise:
        v = rng() % 10 < 3 ? 0 : static_cast<uint8_t>(rng());
        break;
      case Content::Flat:
        v = static_cast<uint8_t>(y % 50 < 3 ? 0 : 1 + (y / 50 * 37) % 254);
        break;
      case Content::Ramp:
        v = static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
        break;
      case Content::Text: // full ink on paper, grey edges now and then
        v = (x / 7 + y / 3) % 5 == 0 ? (y % 13 == 12 ? 128 : 255) : 0;
        if (y % 40 >= 30)
          v = 0;
        break;
      case Content::Islands:
        v = (x / 300 + y / 20) % 2 == 0 ? static_cast<uint8_t>(rng()) : 0;
        break;
      case Content::Extremes: // the largest errors: full ink next to paper and to highlights
        v = (x / 3 + y) % 2 == 0 ? 255 : (x % 7 == 0 ? 1 : 0);
        break;
      }
    }
  return page;
}

struct Plane {
  char ink;
  int levels, bits;
};

// A page of black (gray input) or of CMYK planes (ink amounts), each plane's
// amounts given.
struct Page {
  std::vector<Plane> planes;
  int width, height;
  std::vector<uint8_t> rows;

  Page(std::vector<Plane> p, int w, int h, const std::vector<std::vector<uint8_t>> &amounts)
      : planes(std::move(p)), width(w), height(h) {
    const size_t channels = Channels();
    rows.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * channels);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i)
      for (size_t c = 0; c < channels; ++c)
        rows[i * channels + c] = channels == 1        ? static_cast<uint8_t>(255 - amounts[0][i])
                                 : c < amounts.size() ? amounts[c][i]
                                                      : 0;
  }
  [[nodiscard]] size_t Channels() const { return planes.size() == 1 ? 1 : 4; }
  [[nodiscard]] ColorModel Model() const {
    return planes.size() == 1 ? ColorModel::Gray : ColorModel::Cmyk;
  }
  [[nodiscard]] PlaneLayout Layout() const {
    PlaneLayout layout;
    layout.bitsPerPixel = planes[0].bits;
    for (const Plane &p : planes)
      layout.planes.push_back({p.ink, p.levels, p.bits, 0});
    return layout;
  }
  // Each plane's coverage, as the engine separates it.
  [[nodiscard]] std::vector<std::vector<uint8_t>> Coverage() const {
    const InkSeparator separator(Layout().Inks(), Model());
    std::vector<std::vector<uint8_t>> coverage(
        planes.size(), std::vector<uint8_t>(static_cast<size_t>(width) * height));
    for (int y = 0; y < height; ++y) {
      std::vector<uint8_t *> out;
      for (auto &c : coverage)
        out.push_back(c.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
      (void)separator.Row(rows.data() + static_cast<size_t>(y) * width * Channels(), width, out);
    }
    return coverage;
  }
};

// The engine on a page in bands, on a path and threads: each plane's levels.
std::vector<std::vector<uint8_t>> Render(const Page &page, int threads, int band, RenderPath path,
                                         HalftoneMethod method = HalftoneMethod::RasterDiffusion) {
  const RenderPath detected = ActiveRenderPath();
  ForceRenderPath(path);
  RenderSettings s;
  s.threads = threads;
  s.method = method;
  BandRenderer engine(page.Layout(), page.width, page.Model(), s);
  std::vector<std::vector<uint8_t>> packed(
      page.planes.size(), std::vector<uint8_t>(engine.Stride() * static_cast<size_t>(page.height)));
  const size_t rowBytes = static_cast<size_t>(page.width) * page.Channels();
  for (int y = 0; y < page.height; y += band) {
    std::vector<uint8_t *> out;
    for (auto &p : packed)
      out.push_back(p.data() + engine.Stride() * static_cast<size_t>(y));
    engine.RenderBand(page.rows.data() + rowBytes * static_cast<size_t>(y), rowBytes,
                      std::min(band, page.height - y), out);
  }
  ForceRenderPath(detected);
  std::vector<std::vector<uint8_t>> levels(page.planes.size());
  for (size_t p = 0; p < page.planes.size(); ++p)
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        levels[p].push_back(static_cast<uint8_t>(LevelAt(
            packed[p].data() + engine.Stride() * static_cast<size_t>(y), x, page.planes[p].bits)));
  return levels;
}

// Where each plane meets the mask in the engine (band_renderer.cpp).
struct Place {
  const ThresholdMask *mask;
  int dx, dy;
};
Place PlaceOf(char ink) {
  return ink == 'K'   ? Place{&BlueNoiseMask(), 93, 61}
         : ink == 'C' ? Place{&BlueNoiseMask(), 0, 0}
         : ink == 'M' ? Place{&BlueNoiseMask(), 61, 29}
                      : Place{&BlueNoiseMask(), 29, 93};
}

// Black pages of every kind, then four planes of different kinds at once:
// on both paths, on 1, 2 and many threads, in bands of any height, the
// engine gives the plain serial scan's levels.
TEST(RasterDiffusion, EngineGivesOneSerialScanForAnyThreadsBandsAndPath) {
  const int width = kSanitized ? 700 : 1500, height = kSanitized ? 60 : 150;
  const Content contents[] = {Content::Noise, Content::Flat,    Content::Ramp,
                              Content::Text,  Content::Islands, Content::Extremes};
  struct Run {
    int threads, band;
  };
  const Run runs[] = {{1, height}, {2, 1}, {2, 64}, {3, 7}, {8, 64}, {16, height}};
  std::vector<std::pair<std::vector<Plane>, std::vector<Content>>> cases;
  for (const Content c : contents)
    for (const int levels : {2, 6, 16})
      cases.push_back({{{'K', levels, levels == 2 ? 1 : 4}}, {c}});
  cases.push_back({{{'C', 6, 4}, {'M', 9, 4}, {'Y', 5, 4}, {'K', 16, 4}},
                   {Content::Noise, Content::Text, Content::Ramp, Content::Islands}});
  uint32_t seed = 1;
  for (const auto &[planes, kinds] : cases) {
    std::vector<std::vector<uint8_t>> amounts;
    for (size_t p = 0; p < planes.size(); ++p)
      amounts.push_back(PageOf(kinds[p], width, height, seed++));
    const Page page(planes, width, height, amounts);
    const auto coverage = page.Coverage();
    std::vector<std::vector<uint8_t>> want;
    for (size_t p = 0; p < planes.size(); ++p) {
      const Place place = PlaceOf(planes[p].ink);
      want.push_back(SerialScan(coverage[p], width, height, planes[p].levels, *place.mask, place.dx,
                                place.dy));
    }
    for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
      if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
        continue;
      for (const Run &run : runs) {
        SCOPED_TRACE(
            std::to_string(planes.size()) + " planes, " + std::to_string(planes[0].levels) +
            " levels, content " + std::to_string(static_cast<int>(kinds[0])) +
            (path == RenderPath::Avx2 ? ", avx2, " : ", portable, ") + std::to_string(run.threads) +
            " threads, bands of " + std::to_string(run.band));
        const auto got = Render(page, run.threads, run.band, path);
        for (size_t p = 0; p < planes.size(); ++p)
          ASSERT_TRUE(got[p] == want[p]) << "plane " << p;
      }
    }
  }
}

// Rows rendered a few at a time, each call on a worker of the job's pool
// and started in page order (as the filter's threads read, render and code
// segments of a page), give the serial scan's levels too.
TEST(RasterDiffusion, RowsInOrderOnAnyWorkerGiveOneSerialScan) {
  const int width = kSanitized ? 700 : 1300, height = kSanitized ? 90 : 200;
  const std::vector<Plane> planes = {{'C', 6, 4}, {'M', 6, 4}, {'Y', 6, 4}, {'K', 6, 4}};
  // Every kind of row, and text alone: rows of full ink on paper whose
  // calls depend on the calls above only through the error they pass on.
  const std::vector<Content> pages[] = {
      {Content::Noise, Content::Text, Content::Ramp, Content::Flat},
      {Content::Text, Content::Text, Content::Extremes, Content::Text}};
  std::mt19937 rng(3);
  for (const std::vector<Content> &kinds : pages) {
    std::vector<std::vector<uint8_t>> amounts;
    for (size_t p = 0; p < planes.size(); ++p)
      amounts.push_back(PageOf(kinds[p], width, height, 40 + static_cast<uint32_t>(p)));
    const Page page(planes, width, height, amounts);
    const auto coverage = page.Coverage();
    const size_t rowBytes = static_cast<size_t>(width) * page.Channels();
    for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
      if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
        continue;
      const RenderPath detected = ActiveRenderPath();
      ForceRenderPath(path);
      for (const int rows : {16, 8, 1, 7, 40})
        for (const int threads : {1, 3, 8}) {
          SCOPED_TRACE(std::string(path == RenderPath::Avx2 ? "avx2, " : "portable, ") +
                       std::to_string(rows) + " rows a call, " + std::to_string(threads) +
                       " workers");
          RenderSettings s;
          s.pool = std::make_shared<WorkerPool>(threads);
          BandRenderer engine(page.Layout(), width, page.Model(), s);
          ASSERT_EQ(engine.Parallelism().kind, RowParallelism::Kind::PageOrder);
          std::vector<std::vector<uint8_t>> packed(
              planes.size(), std::vector<uint8_t>(engine.Stride() * static_cast<size_t>(height)));
          std::vector<uint8_t> blank(static_cast<size_t>(height));
          // Two pages, the second on the same renderer after StartPage.
          for (int pass = 0; pass < 2; ++pass) {
            engine.StartPage();
            for (auto &p : packed)
              std::fill(p.begin(), p.end(), uint8_t{0xEE});
            std::vector<int> delays;
            for (int i = 0; i < height; i += rows)
              delays.push_back(static_cast<int>(rng() % 3));
            s.pool->Run((height + rows - 1) / rows, [&](int task, int worker) {
              const int first = task * rows, n = std::min(rows, height - first);
              // Some calls start late, as reading a segment can.
              if (delays[static_cast<size_t>(task)] == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
              std::vector<uint8_t *> out;
              for (auto &p : packed)
                out.push_back(p.data() + engine.Stride() * static_cast<size_t>(first));
              engine.RenderRows(first, page.rows.data() + rowBytes * static_cast<size_t>(first),
                                rowBytes, n, out, blank.data() + first, worker);
            });
            for (size_t p = 0; p < planes.size(); ++p) {
              const Place place = PlaceOf(planes[p].ink);
              const auto want = SerialScan(coverage[p], width, height, planes[p].levels,
                                           *place.mask, place.dx, place.dy);
              for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                  const int got =
                      blank[static_cast<size_t>(y)]
                          ? 0
                          : LevelAt(packed[p].data() + engine.Stride() * static_cast<size_t>(y), x,
                                    planes[p].bits);
                  ASSERT_EQ(got, want[static_cast<size_t>(y) * width + static_cast<size_t>(x)])
                      << "pass " << pass << ", plane " << p << ", row " << y << ", column " << x;
                }
            }
          }
        }
      ForceRenderPath(detected);
    }
  }
}

// A row of paper white drops every error: what follows it is what the same
// rows give after any other rows above.
TEST(RasterDiffusion, PaperWhiteClearsTheError) {
  const int width = 900, height = 80, blank = 37;
  const std::vector<Plane> planes = {{'K', 2, 1}};
  std::vector<uint8_t> a = PageOf(Content::Noise, width, height, 5);
  std::vector<uint8_t> b = a;
  std::mt19937 rng(9);
  for (size_t i = 0; i < static_cast<size_t>(width * blank); ++i)
    b[i] = static_cast<uint8_t>(rng());
  for (std::vector<uint8_t> *page : {&a, &b})
    std::fill_n(page->begin() + width * blank, width, uint8_t{0});
  const RenderPath path = ActiveRenderPath();
  const auto la = Render(Page(planes, width, height, {a}), 4, 32, path)[0];
  const auto lb = Render(Page(planes, width, height, {b}), 4, 32, path)[0];
  const auto after = static_cast<long>(width) * (blank + 1);
  EXPECT_FALSE(std::equal(la.begin(), la.begin() + after, lb.begin()));
  EXPECT_TRUE(std::equal(la.begin() + after, la.end(), lb.begin() + after));
}

// Flat tones lay their ink from the page's first row on, at every level
// count, to within 0.003 of a level step.
TEST(RasterDiffusion, FlatTonesKeepTheirInk) {
  constexpr int kWidth = 256, kRows = 160;
  for (const int levels : {2, 5, 6, 9, 16})
    for (int v = 1; v < 255; v += kSanitized ? 7 : 2) {
      const std::vector<uint8_t> flat(kWidth * kRows, static_cast<uint8_t>(v));
      const auto q = SerialScan(flat, kWidth, kRows, levels, BlueNoiseMask(), 93, 61);
      double sum = 0;
      for (const uint8_t l : q)
        sum += l;
      EXPECT_NEAR(sum / q.size(), v * (levels - 1) / 255.0, 0.003) << levels << " levels, v " << v;
    }
}

// A profile's lines at the harmonics of a period that are not harmonics of
// the mask's (its tiles repeat every 128 pixels, and so do some of the
// textures it modulates): the mean over those harmonics up to a quarter of
// the sampling rate of each one's power over that of the bins around it.
// About 1 for a profile without the period; a seam every period pixels
// adds a line at every harmonic.
double HarmonicLines(const std::vector<double> &profile, int period) {
  const int n = static_cast<int>(profile.size());
  auto power = [&](int k) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * k * i / n;
      re += profile[static_cast<size_t>(i)] * std::cos(a);
      im += profile[static_cast<size_t>(i)] * std::sin(a);
    }
    return re * re + im * im;
  };
  const int step = n / period, maskStep = n / ThresholdMask::kSize;
  auto isLine = [&](int k) { return k % step == 0 || k % maskStep == 0; };
  double sum = 0;
  int lines = 0;
  for (int k = 2 * step; k <= n / 4; k += step) {
    if (k % maskStep == 0)
      continue;
    double around = 0;
    int count = 0;
    for (int j = k - 6; j <= k + 6; ++j)
      if (std::abs(j - k) >= 2 && !isLine(j)) {
        around += power(j);
        ++count;
      }
    sum += power(k) / (around / count);
    ++lines;
  }
  return sum / lines;
}

// The ink of each row and column of a flat tint, and the squared error of
// the ink in the 16 x 16 box below and right of each pixel (a patchier
// texture where the diffusion restarted, whose patches of too much and too
// little ink cancel in a row's mean), summed along rows and columns.
struct Profiles {
  std::vector<double> rowInk, rowTexture, columnInk, columnTexture;
};
Profiles ProfilesOf(const std::vector<uint8_t> &levels, int width, int height, int levelCount,
                    double tint) {
  constexpr int kBox = 16;
  const size_t w = static_cast<size_t>(width);
  std::vector<double> area((w + 1) * static_cast<size_t>(height + 1), 0.0);
  Profiles p;
  p.rowInk.assign(static_cast<size_t>(height), 0.0);
  p.columnInk.assign(w, 0.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double e =
          levels[static_cast<size_t>(y) * w + static_cast<size_t>(x)] / double(levelCount - 1) -
          tint;
      p.rowInk[static_cast<size_t>(y)] += e;
      p.columnInk[static_cast<size_t>(x)] += e;
      area[(static_cast<size_t>(y) + 1) * (w + 1) + static_cast<size_t>(x) + 1] =
          e + area[static_cast<size_t>(y) * (w + 1) + static_cast<size_t>(x) + 1] +
          area[(static_cast<size_t>(y) + 1) * (w + 1) + static_cast<size_t>(x)] -
          area[static_cast<size_t>(y) * (w + 1) + static_cast<size_t>(x)];
    }
  p.rowTexture.assign(static_cast<size_t>(height), 0.0);
  p.columnTexture.assign(w, 0.0);
  auto at = [&](int y, int x) {
    return area[static_cast<size_t>(y % (height + 1)) * (w + 1) + static_cast<size_t>(x)];
  };
  for (int y = 0; y + kBox <= height; ++y)
    for (int x = 0; x + kBox <= width; ++x) {
      const double box = at(y + kBox, x + kBox) - at(y, x + kBox) - at(y + kBox, x) + at(y, x);
      p.rowTexture[static_cast<size_t>(y)] += box * box;
      p.columnTexture[static_cast<size_t>(x)] += box * box;
    }
  return p;
}

// Banded diffusion's seams, measured where they would be. Columns: the
// minority ink (paper in dark tints) in the two columns where its strips met
// (every 256 columns of each group of 1920, 64 columns in), over that in the
// columns 128 to the right, mid-strip, which meet the mask where the edges
// do. Rows: the lines of the row profiles at its page bands' period of 192.
struct Seams {
  double columns, rows;
};
Seams SeamsOf(const std::vector<uint8_t> &levels, int width, int height, int levelCount,
              double tint) {
  // The first rows hold every diffusion's start from zero error.
  constexpr int kSkip = 96;
  const std::vector<uint8_t> rest(levels.begin() + static_cast<long>(kSkip) * width, levels.end());
  const Profiles p = ProfilesOf(rest, width, height - kSkip, levelCount, tint);
  auto minority = [&](int x) {
    const double ink = tint + p.columnInk[static_cast<size_t>(x)] / (height - kSkip);
    return tint > 0.5 ? 1 - ink : ink;
  };
  double edges = 0, middles = 0;
  for (int group = 0; group * 1920 < width; ++group)
    for (int x = group * 1920 + 192; x + 128 < std::min(width, group * 1920 + 1920); x += 256) {
      edges += minority(x - 1) + minority(x);
      middles += minority(x + 127) + minority(x + 128);
    }
  return {edges / middles,
          std::max(HarmonicLines(p.rowInk, 192), HarmonicLines(p.rowTexture, 192))};
}

TEST(RasterDiffusion, AWideFlatTintShowsNoSeam) {
  const int width = 4096, height = 96 + (kSanitized ? 768 : 1536);
  constexpr double kColumns = 1.2, kRows = 2.5;
  for (const int levels : {2, 6})
    for (const int v : {3, 5, 13, 242}) {
      SCOPED_TRACE(std::to_string(levels) + " levels, v " + std::to_string(v));
      const std::vector<uint8_t> flat(static_cast<size_t>(width) * height, static_cast<uint8_t>(v));
      const Page page({{'K', levels, levels == 2 ? 1 : 4}}, width, height, {flat});
      const Seams raster =
          SeamsOf(Render(page, 8, 128, ActiveRenderPath())[0], width, height, levels, v / 255.0);
      EXPECT_LT(raster.columns, kColumns);
      EXPECT_GT(raster.columns, 1 / kColumns);
      EXPECT_LT(raster.rows, kRows);
      // The measures see banded diffusion's seams (edge columns with 4.9
      // times the dots, row lines 18 times the bins around them).
      if (levels == 2 && v == 5) {
        const Seams banded =
            SeamsOf(Render(page, 8, 128, ActiveRenderPath(), HalftoneMethod::BandedDiffusion)[0],
                    width, height, levels, v / 255.0);
        EXPECT_GT(banded.columns, kColumns);
        EXPECT_GT(banded.rows, kRows);
      }
    }
}

} // namespace
} // namespace inkband::engine
