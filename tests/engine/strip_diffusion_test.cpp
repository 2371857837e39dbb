// Banded diffusion's strip groups: the vector lanes give the portable bytes
// on pages of every width and kind of content, rows of text take what the
// diffusion would give them, each group depends on nothing beyond its span,
// and the engine's bytes do not depend on the threads, the bands or the path
// on pages of several strip groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/render_kernel_path.h"
#include "engine/strip_diffusion.h"
#include "support/sanitized_build.h"

namespace inkband::engine {
namespace {

using test::kSanitized;

enum class Content { Noise, Flat, Ramp, Sparse, Extremes, Islands, Text };

// Coverage of row y: what each kind of page asks of the diffusion.
std::vector<uint8_t> RowOf(Content content, int width, int y, std::mt19937 &rng) {
  std::vector<uint8_t> row(static_cast<size_t>(width), 0);
  for (int x = 0; x < width; ++x) {
    uint8_t &v = row[static_cast<size_t>(x)];
    switch (content) {
    case Content::Noise: // photo detail, with paper white in it
      v = rng() % 10 < 3 ? 0 : static_cast<uint8_t>(rng());
      break;
    case Content::Flat:
      v = static_cast<uint8_t>(y < 20 ? 255 : 1 + (y * 37) % 254);
      break;
    case Content::Ramp:
      v = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      break;
    case Content::Sparse: // text: blank rows, blank strips, short strokes
      v = y % 9 < 3 || (x / 300) % 3 == 1 || rng() % 8 != 0 ? 0 : static_cast<uint8_t>(rng());
      break;
    case Content::Extremes: // the largest errors: full ink next to paper
      v = (x / 3 + y) % 2 == 0 ? 255 : (x % 7 == 0 ? 1 : 0);
      break;
    case Content::Text: // full ink on paper, a grey row now and then
      v = (x / 7 + y / 3) % 5 == 0 ? (y % 13 == 12 ? 128 : 255) : 0;
      break;
    case Content::Islands: // ink in every other strip group, now and then in all
      v = (x / kStripGroupColumns + y / 4) % 2 == 0 && x % kStripGroupColumns > 100 &&
                  x % kStripGroupColumns < kStripGroupColumns - 100
              ? static_cast<uint8_t>(rng())
              : 0;
      break;
    }
  }
  return row;
}

struct Plane {
  int levels, bits;
};

TEST(StripDiffusion, VectorLanesGiveThePortableBytes) {
  if (!Avx2RenderPathSupported())
    GTEST_SKIP() << "no AVX2 here";
  const int widths[] = {1, 200, 256, 257, 1920, 1921, 2600, 4300, 7700};
  const Plane planes[] = {{2, 1}, {3, 2}, {5, 4}, {6, 4}, {9, 4}, {16, 4}};
  const Content contents[] = {Content::Noise,    Content::Flat,    Content::Ramp, Content::Sparse,
                              Content::Extremes, Content::Islands, Content::Text};
  const int rows = kSanitized ? 12 : 40;
  std::mt19937 rng(7);
  for (const int width : widths)
    for (const Plane plane : planes)
      for (const Content content : contents) {
        SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(plane.levels) +
                     " levels, content " + std::to_string(static_cast<int>(content)));
        const int dx = static_cast<int>(rng() % 128), dy = static_cast<int>(rng() % 128);
        // The lanes take two groups at a time, of one plane or of two
        // (another level count and mask): each pair and each one left alone
        // against the portable groups one by one.
        const int otherLevels = plane.bits == 4 ? 21 - plane.levels : plane.levels;
        const ThresholdMask *masks[2] = {&BlueNoiseMask(), &InvertedBlueNoiseMask()};
        std::vector<StripGroupDiffusion> lanes, portable;
        for (int p = 0; p < 2; ++p)
          for (int g = 0; g < StripGroupCount(width); ++g) {
            const int levels = p == 0 ? plane.levels : otherLevels;
            lanes.emplace_back(width, levels, *masks[p], dx + 61 * p, dy + 29 * p, g,
                               RenderPath::Avx2);
            portable.emplace_back(width, levels, *masks[p], dx + 61 * p, dy + 29 * p, g,
                                  RenderPath::Portable);
          }
        const size_t stride = RowStride(width, plane.bits);
        for (int y = 0; y < rows; ++y) {
          std::vector<uint8_t> coverage[2], a[2], b[2];
          std::vector<StripGroupRow> groupRows;
          for (int p = 0; p < 2; ++p) {
            coverage[p] = RowOf(p == 0 ? content : Content::Islands, width, y, rng);
            a[p].assign(stride, 0xAA);
            b[p].assign(stride, 0xAA);
          }
          for (size_t i = 0; i < lanes.size(); ++i) {
            const size_t p = i / static_cast<size_t>(StripGroupCount(width));
            groupRows.push_back({&lanes[i], coverage[p].data(), a[p].data()});
            portable[i].Row(coverage[p].data(), y, plane.bits, b[p].data());
          }
          StripGroupDiffusion::Rows(groupRows, y, plane.bits);
          ASSERT_EQ(a[0], b[0]) << "row " << y;
          ASSERT_EQ(a[1], b[1]) << "row " << y << ", the second plane";
        }
      }
}

// Rows of full ink and paper white after no error (text) take their levels
// at once; they give what the diffusion gives them, before and after grey
// rows and blank ones.
TEST(StripDiffusion, SolidRowsGiveWhatTheDiffusionGives) {
  const int width = 2 * kStripGroupColumns + 300, rows = kSanitized ? 40 : 120;
  std::mt19937 rng(13);
  for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
    if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
      continue;
    for (const int levels : {2, 6, 16})
      for (int g = 0; g < StripGroupCount(width); ++g) {
        SCOPED_TRACE(std::to_string(levels) + " levels, group " + std::to_string(g));
        StripGroupDiffusion group(width, levels, BlueNoiseMask(), 93, 61, g, path);
        const int start = group.First() - kStripMargin;
        ErrorDiffusion plain(kStripGroupSpan, levels);
        plain.FollowMask(BlueNoiseMask().Row(0), 93 + start, 61);
        plain.CutIntoStrips(kStripColumns);
        const int bits = levels == 2 ? 1 : 4;
        std::vector<uint8_t> packed(RowStride(width, bits)), span(kStripGroupSpan),
            want(kStripGroupSpan);
        for (int y = 0; y < rows; ++y) {
          std::vector<uint8_t> row = RowOf(Content::Text, width, y, rng);
          if (y % 17 == 16)
            row.assign(row.size(), 0);
          for (int c = 0; c < kStripGroupSpan; ++c) {
            const int x = start + c;
            span[static_cast<size_t>(c)] = x >= 0 && x < width ? row[static_cast<size_t>(x)] : 0;
          }
          plain.Row(span.data(), want.data(), y);
          group.Row(row.data(), y, bits, packed.data());
          for (int x = group.First(); x < group.End(); ++x)
            ASSERT_EQ(LevelAt(packed.data(), x, bits), want[static_cast<size_t>(x - start)])
                << "row " << y << ", column " << x;
        }
      }
  }
}

// Ink beyond a group's span changes nothing in it; ink in its margins does,
// as it would in the middle of a page.
TEST(StripDiffusion, AGroupSeesNothingBeyondItsSpan) {
  constexpr int kWidth = 3 * kStripGroupColumns, kRows = 24;
  constexpr int kGroup = 1, kFirst = kGroup * kStripGroupColumns;
  constexpr int kEnd = kFirst + kStripGroupColumns;
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> page, far, near;
  for (int y = 0; y < kRows; ++y)
    page.push_back(RowOf(Content::Noise, kWidth, y, rng));
  far = near = page;
  for (auto &row : far)
    for (int x = 0; x < kWidth; ++x)
      if (x < kFirst - kStripMargin || x >= kEnd + kStripMargin)
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - row[static_cast<size_t>(x)]);
  for (auto &row : near)
    row[static_cast<size_t>(kFirst - 1)] ^= 0x80;
  for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
    if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
      continue;
    auto render = [&](const std::vector<std::vector<uint8_t>> &rows) {
      StripGroupDiffusion d(kWidth, 2, BlueNoiseMask(), 0, 0, kGroup, path);
      EXPECT_EQ(d.First(), kFirst);
      EXPECT_EQ(d.End(), kEnd);
      std::vector<uint8_t> out;
      std::vector<uint8_t> packed(RowStride(kWidth, 1));
      for (int y = 0; y < kRows; ++y) {
        d.Row(rows[static_cast<size_t>(y)].data(), y, 1, packed.data());
        out.insert(out.end(), packed.begin() + kFirst / 8, packed.begin() + kEnd / 8);
      }
      return out;
    };
    EXPECT_EQ(render(far), render(page));
    EXPECT_NE(render(near), render(page));
  }
}

// A page of several strip groups and two page bands, on any threads, bands
// and path.
TEST(StripDiffusion, EngineBytesDoNotDependOnThreadsBandsOrPath) {
  const int width = kSanitized ? 2300 : 4400, height = kSanitized ? 140 : 260;
  PlaneLayout layout;
  layout.bitsPerPixel = 4;
  for (const char ink : std::string("CMYKcm"))
    layout.planes.push_back({ink, ink == 'K' ? 9 : 6, 4, 0});
  std::mt19937 rng(3);
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    const std::vector<uint8_t> a =
        RowOf(y < height / 2 ? Content::Noise : Content::Sparse, width, y, rng);
    const bool paper = y >= height / 2 && y % 9 < 3; // blank rows of the sparse half
    const std::vector<uint8_t> b = paper ? std::vector<uint8_t>(static_cast<size_t>(width), 0)
                                         : RowOf(Content::Ramp, width, y, rng);
    for (int x = 0; x < width; ++x) // RGB
      for (const uint8_t v : {a[static_cast<size_t>(x)], b[static_cast<size_t>(x)],
                              static_cast<uint8_t>(a[static_cast<size_t>(x)] / 2)})
        rows.push_back(static_cast<uint8_t>(255 - v));
  }
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  auto render = [&](RenderPath path, int threads, int band) {
    ForceRenderPath(path);
    RenderSettings s;
    s.method = HalftoneMethod::BandedDiffusion;
    s.threads = threads;
    BandRenderer engine(layout, width, ColorModel::Rgb, s);
    std::vector<std::vector<uint8_t>> planes(layout.planes.size(),
                                             std::vector<uint8_t>(engine.Stride() * height));
    for (int y = 0; y < height; y += band) {
      std::vector<uint8_t *> out;
      for (auto &p : planes)
        out.push_back(p.data() + engine.Stride() * static_cast<size_t>(y));
      engine.RenderBand(rows.data() + rowBytes * static_cast<size_t>(y), rowBytes,
                        std::min(band, height - y), out);
    }
    return planes;
  };
  const RenderPath detected = ActiveRenderPath();
  const auto reference = render(RenderPath::Portable, 1, height);
  const std::pair<int, int> runs[] = {{1, 1}, {4, 64}, {8, 129}, {3, height}};
  for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
    if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
      continue;
    for (const auto &[threads, band] : runs)
      EXPECT_TRUE(render(path, threads, band) == reference)
          << (path == RenderPath::Avx2 ? "avx2, " : "portable, ") << threads
          << " threads, bands of " << band;
  }
  // Page bands rendered alone, in any order, two at a time on two workers,
  // in pieces of any height.
  for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
    if (path == RenderPath::Avx2 && !Avx2RenderPathSupported())
      continue;
    ForceRenderPath(path);
    RenderSettings s;
    s.method = HalftoneMethod::BandedDiffusion;
    s.threads = 4;
    BandRenderer engine(layout, width, ColorModel::Rgb, s);
    const RowParallelism parallelism = engine.Parallelism();
    ASSERT_EQ(parallelism.kind, RowParallelism::Kind::PageBands);
    ASSERT_EQ(parallelism.bandRows, 192);
    ASSERT_EQ(parallelism.primeRows, 32);
    std::vector<std::vector<uint8_t>> planes(layout.planes.size(),
                                             std::vector<uint8_t>(engine.Stride() * height));
    std::vector<uint8_t> blank(static_cast<size_t>(height));
    std::vector<int> bands;
    for (int b = 0; b * parallelism.bandRows < height; ++b)
      bands.push_back(b);
    std::shuffle(bands.begin(), bands.end(), rng);
    for (size_t i = 0; i < bands.size(); i += 2) {
      struct Band {
        int next, end, worker;
      };
      std::vector<Band> now;
      for (size_t k = i; k < std::min(i + 2, bands.size()); ++k) {
        const int first = bands[k] * parallelism.bandRows;
        const int prime = std::min(first, parallelism.primeRows);
        const int worker = static_cast<int>(k - i) * 2 + static_cast<int>(rng() % 2);
        engine.PrimePageBand(first, rows.data() + rowBytes * static_cast<size_t>(first - prime),
                             rowBytes, prime, worker);
        now.push_back({first, std::min(height, first + parallelism.bandRows), worker});
      }
      for (bool more = true; more;) {
        more = false;
        for (Band &b : now) {
          const int n = std::min(b.end - b.next, 1 + static_cast<int>(rng() % 40));
          if (n <= 0)
            continue;
          std::vector<uint8_t *> out;
          for (auto &p : planes)
            out.push_back(p.data() + engine.Stride() * static_cast<size_t>(b.next));
          engine.RenderRows(b.next, rows.data() + rowBytes * static_cast<size_t>(b.next), rowBytes,
                            n, out, blank.data() + b.next, b.worker);
          b.next += n;
          more = true;
        }
      }
    }
    EXPECT_TRUE(planes == reference) << (path == RenderPath::Avx2 ? "avx2" : "portable");
    EXPECT_GT(std::count(blank.begin(), blank.end(), 1), 0);
  }
  ForceRenderPath(detected);
}

} // namespace
} // namespace inkband::engine
