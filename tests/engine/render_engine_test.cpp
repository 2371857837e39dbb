// The rendering engine against its plain twins: the fast separator against
// the per-pixel separation, the mask kernels (both paths) against the
// per-pixel threshold rule and the plain packer, and whole pages through the
// band renderer: the same bytes for any thread count, band height and path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/band_renderer.h"
#include "engine/halftone.h"
#include "engine/ink_separation.h"
#include "engine/plane_render.h"
#include "engine/render_kernel_path.h"
#include "engine/threshold_halftone.h"
#include "support/row_renderer.h"
#include "support/sanitized_build.h"

namespace inkband::engine {
namespace {

using test::kSanitized;

// Runs fn on every kernel path this machine has, then goes back to the
// detected one.
template <typename Fn> void OnEveryPath(Fn fn) {
  // A failed ASSERT inside fn returns from that lambda only, so the loop still goes on to the next
  // path and the restoring call at the end still runs.
  const RenderPath detected = ActiveRenderPath();
  for (const RenderPath path : {RenderPath::Portable, RenderPath::Avx2}) {
    // A refused path is skipped, not failed: without AVX2 support the checks run on the portable
    // path alone.
    if (!ForceRenderPath(path))
      continue;
    SCOPED_TRACE(path == RenderPath::Avx2 ? "avx2" : "portable");
    fn(path);
  }
  ForceRenderPath(detected);
}

// Rows with runs of paper white, flat tones and noise, as pages have them.
std::vector<uint8_t> MixedRows(int width, int height, ColorModel model, uint32_t seed) {
  // The generator's raw output is used without a standard distribution, so a given seed yields the
  // same rows with any standard library and a failure can be repeated.
  std::mt19937 rng(seed);
  const int channels = ChannelsOf(model);
  // White is the absence of ink: 0 in models whose channels are ink amounts, 255 in the others.
  const uint8_t white = HoldsInks(model) ? 0 : 255;
  std::vector<uint8_t> rows(static_cast<size_t>(width * height * channels), white);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      const int run = 1 + static_cast<int>(rng() % 40);
      const int kind = static_cast<int>(rng() % 4);
      // A colour is drawn for every run, even when its kind does not use it. Moving this draw
      // would shift the random sequence and change all later test data.
      std::vector<uint8_t> flat(static_cast<size_t>(channels));
      for (uint8_t &v : flat)
        v = static_cast<uint8_t>(rng());
      // Runs are 1 to 40 pixels long and are cut at the row's end, so a run never spills into the
      // next row.
      for (int i = x; i < std::min(width, x + run); ++i)
        for (int c = 0; c < channels; ++c) {
          uint8_t &s = rows[static_cast<size_t>((y * width + i) * channels + c)];
          // Kind 0 is paper white, 1 repeats the run's one colour, 2 is fresh noise in each
          // channel, and 3 sets each channel to either 0 or 255, the ends of the range.
          s = kind == 0   ? white
              : kind == 1 ? flat[static_cast<size_t>(c)]
              : kind == 2 ? static_cast<uint8_t>(rng())
                          : static_cast<uint8_t>(rng() % 2 ? 0 : 255);
        }
      x += run;
    }
  }
  return rows;
}

TEST(BlueNoiseMask, IsTheGeneratedDataWithEveryThresholdEvenlyOften) {
  const ThresholdMask &mask = BlueNoiseMask();
  // The checksum pins the exact mask. Any change to its data alters halftoned output and has to be
  // made here as well.
  EXPECT_EQ(MaskChecksum(mask), 0xf19d5c9087b63cbfull);
  std::vector<int> count(256, 0);
  for (int y = 0; y < ThresholdMask::kSize; ++y)
    for (int x = 0; x < ThresholdMask::kRowBytes; ++x) {
      // A stored row is longer than the tile is wide and goes on with its own start, so code
      // reading across the tile's edge needs no wrap. At must agree there too.
      const int t = mask.Row(y)[x];
      ASSERT_EQ(t, mask.At(x, y)) << "row " << y << " repeats its start, x " << x;
      // Inverting as 254 - t keeps the thresholds within 0 to 254, the same range as the mask
      // itself.
      ASSERT_EQ(InvertedBlueNoiseMask().Row(y)[x], 254 - t);
      // Only the first kSize columns are counted; the repeated ones would count some thresholds
      // twice.
      if (x < ThresholdMask::kSize)
        ++count[static_cast<size_t>(t)];
    }
  // The tile holds 128 * 128 = 16384 cells for 255 thresholds. That is 64 each with 64 cells left
  // over, so 64 of the thresholds occur 65 times.
  for (int t = 0; t < 255; ++t)
    EXPECT_TRUE(count[static_cast<size_t>(t)] == 64 || count[static_cast<size_t>(t)] == 65) << t;
  EXPECT_EQ(count[255], 0);
}

// A flat tone over one mask tile lays exactly its share of ink, with the
// two levels next to it only.
TEST(ThresholdLevel, FlatTonesGetTheirShareFromTheTwoNearestLevels) {
  const ThresholdMask &mask = BlueNoiseMask();
  for (const int levels : {2, 4, 5, 6, 9, 16})
    for (int v = 0; v < 256; ++v) {
      long long sum = 0;
      // Integer division gives the level at or below the tone. With 4 levels and v = 100, 100 * 3
      // / 255 = 1, so each pixel gets level 1 or 2.
      const int low = v * (levels - 1) / 255;
      for (int y = 0; y < ThresholdMask::kSize; ++y)
        for (int x = 0; x < ThresholdMask::kSize; ++x) {
          const int q = ThresholdLevel(v, levels, mask.At(x, y));
          ASSERT_TRUE(q == low || q == low + 1) << levels << " levels, v " << v;
          sum += q;
        }
      // This is the exact sum without rounding. For 4 levels and v = 100 it is 300 / 255 * 16384,
      // about 19275.3: every cell at level 1 and some 2891 of them raised to 2. A tolerance of one
      // step over the whole tile leaves room for rounding only.
      const double asked = v * (levels - 1) / 255.0 * ThresholdMask::kSize * ThresholdMask::kSize;
      EXPECT_NEAR(static_cast<double>(sum), asked, 1.0) << levels << " levels, v " << v;
    }
}

TEST(ThresholdRow, EqualsThePerPixelRuleOnEveryPath) {
  std::mt19937 rng(1234);
  const ThresholdMask &mask = BlueNoiseMask();
  struct Plane {
    int levels, bits;
  };
  // Several pairs use fewer levels than their bits can hold, such as 5 levels in 4 bits, so the
  // level count and the packing width are tested as separate things.
  const Plane planes[] = {{2, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 4}, {5, 4}, {6, 4}, {9, 4}, {16, 4}};
  OnEveryPath([&](RenderPath) {
    for (const Plane &plane : planes)
      for (int trial = 0; trial < 200; ++trial) {
        const int width = 1 + static_cast<int>(rng() % 300);
        // With up to 300 pixels and an offset of up to 127, the last column read is 426. A row can
        // therefore cross the edge of the 128-wide tile several times, starting from any phase.
        const int offset = static_cast<int>(rng() % 128), y = static_cast<int>(rng() % 128);
        std::vector<uint8_t> coverage(static_cast<size_t>(width));
        // Kind 0 is noise, kind 1 is mostly zeros with about one full pixel in five, and kind 2 is
        // an empty row. The sparse and empty rows exercise any shortcut for zero coverage.
        const int kind = static_cast<int>(rng() % 3);
        for (uint8_t &v : coverage)
          v = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? (rng() % 5 ? 0 : 255) : 0;
        std::vector<uint8_t> levels(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
          levels[static_cast<size_t>(x)] = static_cast<uint8_t>(ThresholdLevel(
              coverage[static_cast<size_t>(x)], plane.levels, mask.At(x + offset, y)));
        const size_t stride = RowStride(width, plane.bits);
        // The extra byte at the end of got is a guard against writes past the row. The 0xEE
        // filling also exposes bytes within the row that the kernel fails to write, since the
        // comparison covers the whole stride, padding bits included.
        std::vector<uint8_t> want(stride), got(stride + 1, 0xEE);
        PackLevels(levels.data(), width, plane.bits, want.data());
        ThresholdRow(coverage.data(), width, plane.levels, plane.bits, mask.Row(y), offset,
                     got.data());
        ASSERT_EQ(got.back(), 0xEE) << "wrote past the row";
        // The guard byte comes off only after it has been checked; with it still there the two
        // vectors would differ in size.
        got.pop_back();
        ASSERT_EQ(got, want) << plane.levels << " levels at " << plane.bits << " bits, width "
                             << width << ", offset " << offset;
      }
  });
}

TEST(PackLevelsFast, EqualsThePlainPackerOnEveryPath) {
  std::mt19937 rng(99);
  OnEveryPath([&](RenderPath) {
    for (const int bits : {1, 2, 4})
      for (int width = 1; width <= 200; ++width) {
        std::vector<uint8_t> levels(static_cast<size_t>(width));
        // The levels span everything the field can hold, for instance 0 to 15 at 4 bits.
        for (uint8_t &v : levels)
          v = static_cast<uint8_t>(rng() % (1u << bits));
        std::vector<uint8_t> want(RowStride(width, bits)), got(want.size() + 1, 0xEE);
        PackLevels(levels.data(), width, bits, want.data());
        PackLevelsFast(levels.data(), width, bits, got.data());
        ASSERT_EQ(got.back(), 0xEE);
        got.pop_back();
        ASSERT_EQ(got, want) << bits << " bits, width " << width;
      }
  });
}

// Builds tables in which each ink has its own curve, so a separator that applied the wrong ink's
// curve would show. Zero stays zero and anything above it stays at least 1. Full coverage becomes
// 255 * 3 / 4 + 1 = 192 for ink 0, and the factor below one keeps every result within a byte.
SeparationTables CurvedTables() {
  SeparationTables t = DefaultSeparation();
  for (int i = 0; i < kInkCount; ++i)
    for (int v = 0; v < 256; ++v)
      t.toneCurve[static_cast<size_t>(i)][static_cast<size_t>(v)] =
          static_cast<uint8_t>(v * v / 255 * (i + 3) / (i + 4) + (v > 0 ? 1 : 0));
  // No black is generated below 64. From there it climbs to full at 255: v = 128 gives 64 * 255 /
  // 191 = 85.
  for (int v = 0; v < 256; ++v)
    t.blackGeneration[static_cast<size_t>(v)] =
        static_cast<uint8_t>(v < 64 ? 0 : (v - 64) * 255 / 191);
  // The limit equals two full inks, low enough for dense pixels to need scaling on top of the
  // curves.
  t.totalInkLimit = 2 * 255;
  return t;
}

TEST(InkSeparator, EqualsThePlainSeparationForEveryModelAndInkSet) {
  const SeparationTables curved = CurvedTables();
  const SeparationTables tight = [] {
    SeparationTables t = DefaultSeparation();
    t.totalInkLimit = 400; // straight tables, a limit that CMYK rows pass
    return t;
  }();
  OnEveryPath([&](RenderPath) {
    // The seed starts again inside the lambda, so each path sees the same widths and rows.
    uint32_t seed = 7;
    for (const SeparationTables *tables : {&DefaultSeparation(), &curved, &tight})
      for (const ColorModel model :
           {ColorModel::Gray, ColorModel::Rgb, ColorModel::Cmyk, ColorModel::CmykLight})
        for (const char *inks :
             {"K", "K--", "CMYK", "CMYKcm", "CMYKcmR", "CMYKcmRG", "KC", "cmYK"}) {
          SCOPED_TRACE(std::string(inks) + ", model " + std::to_string(static_cast<int>(model)));
          // The width follows from the seed and changes with each combination: seed 7 gives 259 +
          // 1 = 260 pixels, seed 8 gives 297.
          const int width = 1 + static_cast<int>(seed * 37 % 500);
          const std::vector<uint8_t> rows = MixedRows(width, 6, model, seed++);
          const InkSeparator separator(inks, model, *tables);
          const size_t n = std::string_view(inks).size();
          for (int y = 0; y < 6; ++y) {
            const uint8_t *row = rows.data() + static_cast<size_t>(y * width * ChannelsOf(model));
            // The two sides start with different fillings. A plane that neither separation wrote
            // would compare as 0xEE against 0xDD and fail, so planes marked '-' must be written as
            // well.
            std::vector<std::vector<uint8_t>> want(n, std::vector<uint8_t>(width, 0xEE)),
                got(n, std::vector<uint8_t>(width, 0xDD));
            std::vector<uint8_t *> w, g;
            for (size_t p = 0; p < n; ++p) {
              w.push_back(want[p].data());
              g.push_back(got[p].data());
            }
            SeparateRow(row, width, model, inks, w, *tables);
            const bool inked = separator.Row(row, width, g);
            for (size_t p = 0; p < n; ++p)
              ASSERT_EQ(got[p], want[p]) << "row " << y << ", plane " << p;
            bool any = false;
            for (const auto &r : want)
              any = any || std::any_of(r.begin(), r.end(), [](uint8_t v) { return v != 0; });
            // Only one direction is required. A row with ink must be reported as inked, or a
            // caller that skips rows on false would lose it; reporting ink on an empty row is
            // tolerated.
            if (any) {
              EXPECT_TRUE(inked);
            }
          }
        }
  });
}

// CMYK amounts over the total limit are scaled as the plain separation
// scales them, on every path, at limits from none left to all four inks;
// the vector path divides in floating point.
TEST(InkSeparator, ScalesInksOverTheLimitExactly) {
  constexpr int kWidth = 4096;
  std::mt19937 rng(5);
  std::vector<uint8_t> row(kWidth * 4);
  OnEveryPath([&](RenderPath) {
    // The limits sit on and next to whole inks, where an off-by-one would show. Four full inks add
    // up to 1020, so at 1019 only a pixel with all four at 255 is over the limit, by one.
    for (const int limit : {0, 1, 100, 254, 255, 300, 400, 509, 510, 765, 1019}) {
      SeparationTables t = DefaultSeparation();
      t.totalInkLimit = limit;
      const InkSeparator separator("CMYK", ColorModel::Cmyk, t);
      for (int round = 0; round < 16; ++round) {
        // Every fourth round draws values from 248 to 255, which puts the sums between 992 and
        // 1020. Plain noise would seldom come near the highest limits.
        for (size_t i = 0; i < row.size(); ++i)
          row[i] =
              round % 4 == 0 ? static_cast<uint8_t>(255 - rng() % 8) : static_cast<uint8_t>(rng());
        std::vector<std::vector<uint8_t>> want(4, std::vector<uint8_t>(kWidth)),
            got(4, std::vector<uint8_t>(kWidth));
        std::vector<uint8_t *> w, g;
        for (size_t p = 0; p < 4; ++p) {
          w.push_back(want[p].data());
          g.push_back(got[p].data());
        }
        SeparateRow(row.data(), kWidth, ColorModel::Cmyk, "CMYK", w, t);
        separator.Row(row.data(), kWidth, g);
        ASSERT_EQ(got, want) << "limit " << limit << ", round " << round;
      }
    }
  });
}

// Six-colour rows (C M Y K c m) lay each channel on its plane through the
// tone curves alone: no light ink is split from cyan or magenta. Red takes
// what the dark magenta and yellow have in common; a light ink without a plane
// goes onto its dark ink at kLightInkDensity.
TEST(SeparateRow, SixColourRowsLayTheirLightInksAsGiven) {
  const uint8_t px[] = {200, 10, 30, 5, 60, 120};
  const int fold = kLightInkDensity;
  struct Case {
    const char *inks;
    std::vector<int> expected;
  };
  // For "CMYKcmR", magenta 10 and yellow 30 share 10, which moves to red and leaves 0 and 20;
  // light magenta keeps its 120. For "K", the light inks are folded first, then each colour is
  // turned into light and dimmed by black: 255 - 5 = 250 and, for yellow, 255 - 30 = 225. The luma
  // of that, inverted, is the black amount. Each division truncates, so the order of the steps
  // matters.
  const Case cases[] = {
      {"CMYKcm", {200, 10, 30, 5, 60, 120}},
      {"CMYKcmR", {200, 0, 20, 5, 60, 120, 10}},
      {"CMYK", {200 + 60 * fold / 255, 10 + 120 * fold / 255, 30, 5}},
      {"K",
       {255 - LumaOf((255 - (200 + 60 * fold / 255)) * 250 / 255,
                     (255 - (10 + 120 * fold / 255)) * 250 / 255, 225 * 250 / 255)}},
  };
  const SeparationTables curved = CurvedTables();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inks);
    const size_t n = std::string_view(c.inks).size();
    std::vector<std::vector<uint8_t>> rows(n, std::vector<uint8_t>(1)), fast = rows;
    std::vector<uint8_t *> out, fastOut;
    for (size_t p = 0; p < n; ++p) {
      out.push_back(rows[p].data());
      fastOut.push_back(fast[p].data());
    }
    SeparateRow(px, 1, ColorModel::CmykLight, c.inks, out);
    EXPECT_TRUE(InkSeparator(c.inks, ColorModel::CmykLight).Row(px, 1, fastOut));
    for (size_t p = 0; p < n; ++p) {
      EXPECT_EQ(rows[p][0], c.expected[p]) << "ink " << c.inks[p];
      EXPECT_EQ(fast[p][0], c.expected[p]) << "ink " << c.inks[p];
    }
    // With tone curves, each plane gets its own curve of what the row gives.
    SeparateRow(px, 1, ColorModel::CmykLight, c.inks, out, curved);
    // The curve check needs a plane for each light ink. In the shorter sets the light inks are
    // folded into other planes, so a plane no longer stands for one channel.
    if (n < 6)
      continue;
    // The amounts come to 425 even before light inks are weighted, below the curved tables' limit
    // of 510, so the limit does not scale them and the curve alone decides the result.
    for (size_t p = 0; p < n; ++p) {
      const ToneTable &tone = curved.toneCurve[static_cast<size_t>(InkIndexOf(c.inks[p]))];
      EXPECT_EQ(rows[p][0], tone[static_cast<size_t>(c.expected[p])]) << "ink " << c.inks[p];
    }
  }
}

TEST(SeparateRow, KeepsTheTotalInkLimitAndPrintsGreyInBlackAlone) {
  SeparationTables limited = DefaultSeparation();
  limited.totalInkLimit = 180;
  const std::vector<uint8_t> cmyk = MixedRows(400, 4, ColorModel::Cmyk, 5);
  const std::string inks = "CMYKcm";
  std::vector<std::vector<uint8_t>> rows(inks.size(), std::vector<uint8_t>(400));
  std::vector<uint8_t *> out;
  for (auto &r : rows)
    out.push_back(r.data());
  for (int y = 0; y < 4; ++y) {
    SeparateRow(cmyk.data() + y * 400 * 4, 400, ColorModel::Cmyk, inks, out, limited);
    for (int x = 0; x < 400; ++x) {
      // Light inks count what they lay: their density in dark-ink amounts.
      int total = 0;
      // Amount times weight is in units of 1/255 of an ink step, which is why the limit is
      // multiplied by 255 as well: 180 becomes 45900.
      for (size_t p = 0; p < rows.size(); ++p)
        total += rows[p][static_cast<size_t>(x)] * InkWeightOf(inks[p]);
      // Plane 3 is K in "CMYKcm". Black is not cut to meet the limit, so black of 230 raises the
      // bound for its pixel to 230 * 255 = 58650.
      const int black = rows[3][static_cast<size_t>(x)];
      ASSERT_LE(total, std::max(180, black) * 255) << "pixel " << x;
    }
  }
  // Equal red, green and blue must turn into black only: grey 100 gives 155 on K and 0 on the
  // other planes, including both light inks.
  for (int g = 0; g < 256; ++g) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(g), static_cast<uint8_t>(g),
                            static_cast<uint8_t>(g)};
    SeparateRow(rgb, 1, ColorModel::Rgb, inks, out);
    for (size_t p = 0; p < inks.size(); ++p)
      ASSERT_EQ(rows[p][0], p == 3 ? 255 - g : 0) << "grey " << g << ", ink " << inks[p];
  }
}

// A job with light inks lays what a four-ink job lays, its light inks
// counted at their density: the same cyan and magenta within the split's
// rounding, under the limit and past it (where both scale the same way).
TEST(SeparateRow, LightInksLayTheAmountsOfTheFourInkJob) {
  // The limits are 765, 612 and 180, from one that only dense pixels pass to one below a single
  // full ink.
  for (const int limit : {3 * 255, 240 * 255 / 100, 180}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    SeparationTables t = DefaultSeparation();
    t.totalInkLimit = limit;
    const int width = 600;
    const std::vector<uint8_t> cmyk = MixedRows(width, 4, ColorModel::Cmyk, 11);
    std::vector<std::vector<uint8_t>> four(4, std::vector<uint8_t>(width)),
        six(6, std::vector<uint8_t>(width));
    std::vector<uint8_t *> fourOut, sixOut;
    for (auto &r : four)
      fourOut.push_back(r.data());
    for (auto &r : six)
      sixOut.push_back(r.data());
    for (int y = 0; y < 4; ++y) {
      const uint8_t *row = cmyk.data() + static_cast<size_t>(y * width * 4);
      SeparateRow(row, width, ColorModel::Cmyk, "CMYK", fourOut, t);
      SeparateRow(row, width, ColorModel::Cmyk, "CMYKcm", sixOut, t);
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        // Adds the light ink back at its density to get the amount in dark-ink terms, which is
        // what the four-ink plane holds.
        const double cyan = six[0][x] + six[4][x] * kLightInkDensity / 255.0;
        const double magenta = six[1][x] + six[5][x] * kLightInkDensity / 255.0;
        ASSERT_NEAR(cyan, four[0][x], 2.0) << "pixel " << x;
        ASSERT_NEAR(magenta, four[1][x], 2.0) << "pixel " << x;
        ASSERT_NEAR(six[2][x], four[2][x], 2) << "pixel " << x;
        // Black is never split, so it has to match exactly, while the other inks get a tolerance
        // of 2.
        ASSERT_EQ(six[3][x], four[3][x]) << "pixel " << x;
      }
    }
  }
}

struct Rendered {
  std::vector<std::vector<uint8_t>> planes;
  bool operator==(const Rendered &) const = default;
};

// Renders the same source rows once per page and stacks the pages in each plane, so page 1 begins
// height strides into the buffer. Bands go in from top to bottom, because the diffusion methods
// carry error from one row to the next, and across band edges.
Rendered RenderInBands(const PlaneLayout &layout, int width, int height, ColorModel model,
                       const std::vector<uint8_t> &rows, const RenderSettings &settings,
                       int bandRows, int pages = 1) {
  BandRenderer engine(layout, width, model, settings);
  Rendered r;
  r.planes.assign(layout.planes.size(),
                  std::vector<uint8_t>(engine.Stride() * static_cast<size_t>(height * pages)));
  const size_t rowBytes = static_cast<size_t>(width * ChannelsOf(model));
  for (int page = 0; page < pages; ++page) {
    engine.StartPage();
    for (int y = 0; y < height; y += bandRows) {
      std::vector<uint8_t *> out;
      for (auto &p : r.planes)
        out.push_back(p.data() + engine.Stride() * static_cast<size_t>(page * height + y));
      // The last band takes only the rows that are left: 200 rows in bands of 64 give 64, 64, 64
      // and 8.
      engine.RenderBand(rows.data() + rowBytes * static_cast<size_t>(y), rowBytes,
                        std::min(bandRows, height - y), out);
    }
  }
  return r;
}

// The level list is repeated over the planes, so {2} serves every ink and {4, 2, 3} gives each
// plane of "K--" its own count. It must not be empty, as its size is used as a divisor.
PlaneLayout LayoutFor(const std::string &inks, int bits, std::vector<int> levels) {
  PlaneLayout layout;
  layout.bitsPerPixel = bits;
  for (size_t p = 0; p < inks.size(); ++p)
    layout.planes.push_back({inks[p], levels[p % levels.size()], bits, 0});
  return layout;
}

TEST(BandRenderer, SameBytesForAnyThreadsBandsAndPath) {
  struct Case {
    PlaneLayout layout;
    ColorModel model;
  };
  const Case cases[] = {
      {LayoutFor("CMYKcm", 4, {6, 6, 6, 9, 16, 16}), ColorModel::Rgb},
      {LayoutFor("CMYK", 1, {2}), ColorModel::Cmyk},
      {LayoutFor("K", 1, {2}), ColorModel::Gray},
      {LayoutFor("CMYKcmRG", 4, {5}), ColorModel::Rgb},
      {LayoutFor("K--", 2, {4, 2, 3}), ColorModel::Cmyk},
  };
  // Two page bands of banded diffusion, the second started on rows of the first.
  const int width = kSanitized ? 67 : 193, height = kSanitized ? 140 : 200;
  for (const Case &c : cases)
    for (const HalftoneMethod method :
         {HalftoneMethod::RasterDiffusion, HalftoneMethod::BandedDiffusion,
          HalftoneMethod::BlueNoise, HalftoneMethod::ErrorDiffusion}) {
      SCOPED_TRACE(c.layout.Inks() + " " + HalftoneMethodName(method));
      const std::vector<uint8_t> rows = MixedRows(width, height, c.model, 42);
      RenderSettings one;
      one.threads = 1;
      one.method = method;
      // The reference is made the plainest way: portable kernels, one thread and one row at a
      // time, over two pages. Every other run is measured against it.
      ForceRenderPath(RenderPath::Portable);
      const Rendered reference = RenderInBands(c.layout, width, height, c.model, rows, one, 1, 2);
      // The second page repeats the first: a page starts afresh.
      for (const auto &p : reference.planes)
        ASSERT_TRUE(std::equal(p.begin(), p.begin() + static_cast<long>(p.size() / 2),
                               p.begin() + static_cast<long>(p.size() / 2)));
      OnEveryPath([&](RenderPath) {
        // Pairs of thread count and band height. They include bands shorter than the number of
        // threads, a height of 129 that leaves a shorter second band, and the whole page at once.
        const std::pair<int, int> runs[] = {{1, 1},   {3, 1},   {3, 64},     {8, 64},
                                            {2, 129}, {8, 129}, {1, height}, {8, height}};
        for (const auto &[threads, band] : runs) {
          RenderSettings s = one;
          s.threads = threads;
          EXPECT_TRUE(RenderInBands(c.layout, width, height, c.model, rows, s, band, 2) ==
                      reference)
              << threads << " threads, bands of " << band;
        }
      });
      // Rows rendered alone, in any order and on any worker, give them too.
      if (method == HalftoneMethod::BlueNoise) {
        RenderSettings four = one;
        four.threads = 4;
        BandRenderer engine(c.layout, width, c.model, four);
        // RenderRows may be called in any order only when no row depends on another, so the
        // renderer must declare that before the shuffle below makes sense.
        ASSERT_EQ(engine.Parallelism().kind, RowParallelism::Kind::AnyRows);
        const size_t stride = engine.Stride(),
                     rowBytes = static_cast<size_t>(width * ChannelsOf(c.model));
        std::vector<std::vector<uint8_t>> planes(c.layout.planes.size(),
                                                 std::vector<uint8_t>(stride * height, 0xEE));
        std::vector<uint8_t> blank(static_cast<size_t>(height));
        std::vector<int> starts;
        // Pieces of 7 rows do not line up with powers of two, and the last piece is cut to the
        // page's end.
        for (int y = 0; y < height; y += 7)
          starts.push_back(y);
        std::mt19937 rng(5);
        std::shuffle(starts.begin(), starts.end(), rng);
        for (const int y : starts) {
          std::vector<uint8_t *> out;
          for (auto &p : planes)
            out.push_back(p.data() + stride * static_cast<size_t>(y));
          // Rows are addressed by their place on the page, which picks their mask row, and the
          // worker number is drawn from 0 to 3 for the four threads. Neither the order nor the
          // worker may change the bytes.
          engine.RenderRows(y, rows.data() + rowBytes * static_cast<size_t>(y), rowBytes,
                            std::min(7, height - y), out, blank.data() + y,
                            static_cast<int>(rng() % 4));
        }
        for (int y = 0; y < height; ++y)
          for (size_t p = 0; p < planes.size(); ++p) {
            const auto want =
                reference.planes[p].begin() + static_cast<long>(stride * static_cast<size_t>(y));
            const auto got = planes[p].begin() + static_cast<long>(stride * static_cast<size_t>(y));
            // A flagged row may be left unwritten, so its buffer is not looked at. Instead the
            // reference must show that the row really holds no ink.
            if (blank[static_cast<size_t>(y)])
              EXPECT_TRUE(std::all_of(want, want + static_cast<long>(stride),
                                      [](uint8_t v) { return v == 0; }));
            else
              EXPECT_TRUE(std::equal(got, got + static_cast<long>(stride), want)) << "row " << y;
          }
      }
      // The one-row form gives the same bytes.
      test::RowRenderer rowRenderer(c.layout, width, c.model, one);
      std::vector<std::vector<uint8_t>> row(c.layout.planes.size(),
                                            std::vector<uint8_t>(rowRenderer.Stride()));
      std::vector<uint8_t *> out;
      for (auto &r : row)
        out.push_back(r.data());
      // Only the first page is compared. Rows go in from the top, since this form carries
      // diffusion error from call to call too.
      for (int y = 0; y < height; ++y) {
        rowRenderer.RenderRow(rows.data() + static_cast<size_t>(y * width * ChannelsOf(c.model)),
                              out);
        for (size_t p = 0; p < row.size(); ++p)
          ASSERT_TRUE(
              std::equal(row[p].begin(), row[p].end(),
                         reference.planes[p].begin() +
                             static_cast<long>(rowRenderer.Stride() * static_cast<size_t>(y))))
              << "row " << y << ", plane " << p;
      }
    }
}

// Banded diffusion passes over white rows without diffusing them: that is
// the same as diffusing a row of zero coverage, whatever error was carried.
TEST(ErrorDiffusion, ABlankRowIsARowOfZeroCoverage) {
  const int width = 301;
  std::mt19937 rng(17);
  for (const int levels : {2, 6, 16}) {
    ErrorDiffusion walked(width, levels), skipped(width, levels);
    // Both objects follow the same mask row with the same arguments; otherwise they could differ
    // for reasons that have nothing to do with blank rows.
    walked.FollowMask(BlueNoiseMask().Row(0), 5, 7);
    skipped.FollowMask(BlueNoiseMask().Row(0), 5, 7);
    std::vector<uint8_t> coverage(width), zero(width, 0), a(width), b(width);
    for (int y = 0; y < 40; ++y) {
      // Blank rows come in pairs, such as 3 and 4, then 10 and 11. Carried error thus has to pass
      // through two of them before the next inked row is compared.
      const bool blank = y % 7 == 3 || y % 7 == 4;
      for (uint8_t &v : coverage)
        v = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
      if (blank) {
        walked.Row(zero.data(), a.data(), y);
        skipped.BlankRow();
        // Carried error must not put a dot on a row without coverage. If it could, passing over
        // the row would lose ink.
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0; }));
        continue;
      }
      walked.Row(coverage.data(), a.data(), y);
      skipped.Row(coverage.data(), b.data(), y);
      ASSERT_EQ(a, b) << "levels " << levels << ", row " << y;
    }
  }
}

// Hosts that skip blank lines get the same ink and a flag for every row
// without any.
class BlankRows : public ::testing::TestWithParam<HalftoneMethod> {};

TEST_P(BlankRows, AreFlaggedInsteadOfWritten) {
  const PlaneLayout layout = LayoutFor("CMYKcm", 4, {6});
  const int width = 200, height = 40;
  std::vector<uint8_t> rows = MixedRows(width, height, ColorModel::Rgb, 9);
  // White rows are placed at the first and last row and as a neighbouring pair, in the middle of
  // rows that do carry ink.
  for (const int y : {0, 5, 6, 39})
    std::fill_n(rows.begin() + y * width * 3, width * 3, uint8_t{255});
  RenderSettings s;
  s.threads = 3;
  s.method = GetParam();
  const Rendered written = RenderInBands(layout, width, height, ColorModel::Rgb, rows, s, height);
  BandRenderer engine(layout, width, ColorModel::Rgb, s);
  std::vector<std::vector<uint8_t>> planes(layout.planes.size(),
                                           std::vector<uint8_t>(engine.Stride() * height, 0xEE));
  std::vector<uint8_t *> out;
  for (auto &p : planes)
    out.push_back(p.data());
  // The flags start as neither 0 nor 1, so the renderer has to set one for every row, inked rows
  // included.
  std::vector<uint8_t> blank(height, 0xEE);
  engine.RenderBand(rows.data(), static_cast<size_t>(width) * 3, height, out, blank.data());
  for (int y = 0; y < height; ++y) {
    const bool white = y == 0 || y == 5 || y == 6 || y == 39;
    EXPECT_EQ(blank[static_cast<size_t>(y)], white ? 1 : 0) << y;
    for (size_t p = 0; p < planes.size(); ++p) {
      const auto row =
          planes[p].begin() + static_cast<long>(engine.Stride() * static_cast<size_t>(y));
      const auto want =
          written.planes[p].begin() + static_cast<long>(engine.Stride() * static_cast<size_t>(y));
      // On white rows only the plainly written version is checked for zeros. The flagged version's
      // bytes are left open, because a host is expected to go by the flag.
      if (white) {
        EXPECT_TRUE(std::all_of(want, want + static_cast<long>(engine.Stride()),
                                [](uint8_t v) { return v == 0; }));
      } else {
        EXPECT_TRUE(std::equal(row, row + static_cast<long>(engine.Stride()), want)) << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BlankRows,
                         ::testing::Values(HalftoneMethod::BlueNoise,
                                           HalftoneMethod::BandedDiffusion,
                                           HalftoneMethod::RasterDiffusion),
                         [](const auto &info) {
                           // Test names must be unique within the suite. The last branch catches
                           // everything else, so a method added to the values above needs its own
                           // case here.
                           return std::string(info.param == HalftoneMethod::BlueNoise ? "BlueNoise"
                                              : info.param == HalftoneMethod::BandedDiffusion
                                                  ? "BandedDiffusion"
                                                  : "RasterDiffusion");
                         });

// A shared pool serves several renderers, from several threads at once.
TEST(BandRenderer, SharedPoolGivesTheSameBytes) {
  const PlaneLayout layout = LayoutFor("CMYK", 1, {2});
  const int width = 257, height = 40;
  const std::vector<uint8_t> rows = MixedRows(width, height, ColorModel::Rgb, 3);
  RenderSettings one;
  one.threads = 1;
  const Rendered reference = RenderInBands(layout, width, height, ColorModel::Rgb, rows, one, 16);
  RenderSettings shared;
  shared.pool = std::make_shared<WorkerPool>(4);
  // The results get their full size before any thread starts, so the references the jobs hold stay
  // valid. Each job writes only its own element and has its own renderer; the pool is shared, and
  // the rows and layout are only read.
  std::vector<Rendered> results(4);
  std::vector<std::thread> jobs;
  for (auto &r : results)
    jobs.emplace_back(
        [&] { r = RenderInBands(layout, width, height, ColorModel::Rgb, rows, shared, 8); });
  // All jobs are joined before the results are read, as nothing else orders their writes before
  // the comparison.
  for (auto &j : jobs)
    j.join();
  for (const Rendered &r : results)
    EXPECT_TRUE(r == reference);
}

TEST(RenderSettings, ParsesThreadsAndMethods) {
  // Starting at -1 shows that "auto" really stores 0 and does not just leave the variable alone.
  int threads = -1;
  std::string error;
  EXPECT_TRUE(ParseThreads("auto", &threads, &error) && threads == 0);
  EXPECT_TRUE(ParseThreads("12", &threads, &error) && threads == 12);
  // The bad values cover empty text, a negative number, a count above the accepted range, digits
  // followed by a letter, and a word.
  for (const char *bad : {"", "-1", "257", "4x", "many"})
    EXPECT_FALSE(ParseThreads(bad, &threads, &error)) << bad;
  HalftoneMethod m{};
  EXPECT_TRUE(ParseHalftoneMethod("error-diffusion", &m, &error) &&
              m == HalftoneMethod::ErrorDiffusion);
  EXPECT_TRUE(ParseHalftoneMethod("banded-diffusion", &m, &error) &&
              m == HalftoneMethod::BandedDiffusion);
  EXPECT_TRUE(ParseHalftoneMethod("raster-diffusion", &m, &error) &&
              m == HalftoneMethod::RasterDiffusion);
  EXPECT_EQ(RenderSettings{}.method, HalftoneMethod::RasterDiffusion);
  EXPECT_FALSE(ParseHalftoneMethod("dither", &m, &error));
  // A count of 0 stands for automatic and must resolve to at least one thread, while an explicit
  // count passes through unchanged.
  EXPECT_GE(ThreadCountFor(0), 1);
  EXPECT_EQ(ThreadCountFor(3), 3);
}

} // namespace
} // namespace inkband::engine
