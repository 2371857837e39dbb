// Banded diffusion's rule: the weights are the generated data, pass every
// error on whole and mirror about the middle; flat tones keep their ink at
// every level count.
#include <gtest/gtest.h>

#include <vector>

#include "engine/diffusion_weights.h"
#include "engine/halftone.h"
#include "engine/threshold_halftone.h"

namespace inkband::engine {
namespace {

TEST(DiffusionRule, IsTheGeneratedDataAndPassesEveryErrorOnWhole) {
  EXPECT_EQ(DiffusionRuleChecksum(), 0xe94dacc91d6a185bull);
  const auto &rule = DiffusionRule();
  for (int f = 0; f < kDiffusionFractions; ++f) {
    const DiffusionStep &t = rule[static_cast<size_t>(f)];
    for (const int w : {int{t.ahead}, int{t.belowBehind}, int{t.below}, int{t.belowAhead}})
      EXPECT_GE(w, 0) << "fraction " << f;
    EXPECT_EQ(t.ahead + t.belowBehind + t.below + t.belowAhead, 256) << "fraction " << f;
    EXPECT_GT(t.ahead + t.below, 0) << "fraction " << f;
    EXPECT_TRUE(t.modulation > 0 && t.modulation <= 256) << "fraction " << f;
    if (f > 0) {
      // Ink and paper are treated alike: f and 255 - f are mirror tones.
      const DiffusionStep &m = rule[static_cast<size_t>(255 - f)];
      EXPECT_TRUE(m.ahead == t.ahead && m.belowBehind == t.belowBehind && m.below == t.below &&
                  m.belowAhead == t.belowAhead && m.modulation == t.modulation)
          << "fraction " << f;
    }
  }
}

// From the page's first row on, a flat tone lays its ink to within 0.003 of
// a level step. An error cut towards zero instead of rounded starts the
// highlights late and leaves them up to 0.0035 short.
// Cut into strips, no error is lost where they meet.
TEST(ErrorDiffusion, FlatTonesKeepTheirInkUnderTheBandedRule) {
  constexpr int kWidth = 256, kRows = 160;
  std::vector<uint8_t> coverage(kWidth), levels(kWidth);
  for (const int strips : {0, 32})
    for (const int levelCount : {2, 5, 6, 9, 16})
      for (int v = 1; v < 255; v += 2) {
        ErrorDiffusion diffusion(kWidth, levelCount);
        diffusion.FollowMask(BlueNoiseMask().Row(0), 93, 61);
        diffusion.CutIntoStrips(strips);
        coverage.assign(kWidth, static_cast<uint8_t>(v));
        long long sum = 0;
        for (int y = 0; y < kRows; ++y) {
          diffusion.Row(coverage.data(), levels.data(), y);
          for (const uint8_t q : levels)
            sum += q;
        }
        const double asked = v * (levelCount - 1) / 255.0;
        const double laid = static_cast<double>(sum) / (kRows * kWidth);
        EXPECT_NEAR(laid, asked, 0.003)
            << levelCount << " levels, v " << v << ", strips " << strips;
      }
}

// A strip's row needs nothing from its neighbours' same row, in either
// direction of the scan; the next row does see them.
TEST(ErrorDiffusion, StripsPassNothingAheadWithinARow) {
  constexpr int kWidth = 3 * 64, kRows = 8, kStrip = 64;
  std::vector<std::vector<uint8_t>> page;
  for (int y = 0; y < kRows; ++y) {
    std::vector<uint8_t> row(kWidth);
    for (int x = 0; x < kWidth; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(40 + (x * 7 + y * 13) % 170);
    page.push_back(row);
  }
  auto render = [&](const std::vector<std::vector<uint8_t>> &rows, int strips) {
    ErrorDiffusion diffusion(kWidth, 2);
    diffusion.FollowMask(BlueNoiseMask().Row(0), 0, 0);
    diffusion.CutIntoStrips(strips);
    std::vector<std::vector<uint8_t>> out;
    for (int y = 0; y < kRows; ++y) {
      out.emplace_back(kWidth);
      diffusion.Row(rows[static_cast<size_t>(y)].data(), out.back().data(), y);
    }
    return out;
  };
  auto Columns = [](const std::vector<uint8_t> &row, int from, int to) {
    return std::vector<uint8_t>(row.begin() + from, row.begin() + to);
  };
  for (const int y : {4, 5}) { // left to right, right to left
    auto changed = page;
    for (int x = kStrip; x < 2 * kStrip; ++x)
      changed[static_cast<size_t>(y)][static_cast<size_t>(x)] ^= 0x7f;
    const auto a = render(page, kStrip), b = render(changed, kStrip);
    const size_t row = static_cast<size_t>(y);
    EXPECT_EQ(Columns(a[row], 0, kStrip), Columns(b[row], 0, kStrip)) << "row " << y;
    EXPECT_EQ(Columns(a[row], 2 * kStrip, kWidth), Columns(b[row], 2 * kStrip, kWidth))
        << "row " << y;
    EXPECT_NE(Columns(a[row], kStrip, 2 * kStrip), Columns(b[row], kStrip, 2 * kStrip));
    EXPECT_NE(a[row + 1], b[row + 1]);
  }
}

} // namespace
} // namespace inkband::engine
