// Banded diffusion's rule: the weights are the generated data, pass every
// error on whole and mirror about the middle; flat tones keep their ink at
// every level count.
#include <gtest/gtest.h>

#include <vector>

#include "render/diffusion_weights.h"
#include "render/halftone.h"
#include "render/threshold_halftone.h"

namespace inkband::render {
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
TEST(ErrorDiffusion, FlatTonesKeepTheirInkUnderTheBandedRule) {
  constexpr int kWidth = 256, kRows = 160;
  std::vector<uint8_t> coverage(kWidth), levels(kWidth);
  for (const int levelCount : {2, 5, 6, 9, 16})
    for (int v = 1; v < 255; v += 2) {
      ErrorDiffusion diffusion(kWidth, levelCount);
      diffusion.FollowMask(BlueNoiseMask().Row(0), 93, 61);
      coverage.assign(kWidth, static_cast<uint8_t>(v));
      long long sum = 0;
      for (int y = 0; y < kRows; ++y) {
        diffusion.Row(coverage.data(), levels.data(), y);
        for (const uint8_t q : levels)
          sum += q;
      }
      const double asked = v * (levelCount - 1) / 255.0;
      const double laid = static_cast<double>(sum) / (kRows * kWidth);
      EXPECT_NEAR(laid, asked, 0.003) << levelCount << " levels, v " << v;
    }
}

} // namespace
} // namespace inkband::render
