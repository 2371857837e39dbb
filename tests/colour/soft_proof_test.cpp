// The soft proof of halftoned planes against Little CMS's proof of the ink
// they lay: patch charts through ghostscript's CMYK profiles, rendered for
// the default job and for a two-level job, each patch's proof against the
// profile's colour of the patch's mean ink; greys stay neutral; edges stay
// sharp; the proof row by row is the page's proof; black planes through a
// gray printer profile.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/colour_management.h"
#include "engine/plane_render.h"
#include "engine/soft_proof.h"

namespace inkband::engine {
namespace {

const std::string kIcc = "/usr/share/color/icc/ghostscript/";
// The chart's patches, and the greys' alone: a two-level halftone's few
// holes near full ink, sampled over a 40-pixel patch, are uneven between
// its planes (a pixel or two in the patch), and some profiles' black
// corners show that as colour; over 160 pixels the planes lay their mean.
constexpr int kPatch = 40, kGreyPatch = 160, kAcross = 20;
// Pixels of a patch's edge left out: the proof there sees its neighbours.
constexpr int kInset = kProofFlatReach + 5;

std::vector<std::array<uint8_t, 3>> GreyColours() {
  std::vector<std::array<uint8_t, 3>> c;
  for (int g = 0; g <= 255; g += 15)
    c.push_back({static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)});
  return c;
}

// sRGB patch colours: greys, dark colours (where the ink limit and the
// profiles' steep corners are), the primaries and seeded random colours.
std::vector<std::array<uint8_t, 3>> PatchColours() {
  std::vector<std::array<uint8_t, 3>> c = GreyColours();
  for (int a = 0; a <= 120; a += 40)
    for (int b = 0; b <= 80; b += 40) {
      const auto A = static_cast<uint8_t>(a), B = static_cast<uint8_t>(b),
                 H = static_cast<uint8_t>(a / 2);
      c.insert(c.end(), {{A, B, B}, {B, A, B}, {B, B, A}, {A, A, B}, {A, H, B}});
    }
  c.insert(c.end(), {{255, 0, 0},
                     {0, 255, 0},
                     {0, 0, 255},
                     {0, 255, 255},
                     {255, 0, 255},
                     {255, 255, 0},
                     {225, 170, 140},
                     {135, 205, 235},
                     {140, 70, 20}});
  std::mt19937 rng(2027);
  while (c.size() < 300)
    c.push_back(
        {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
  return c;
}

PlaneLayout Layout(const std::string &inks, int levels, int bits) {
  PlaneLayout layout;
  layout.bitsPerPixel = bits;
  for (const char ink : inks)
    layout.planes.push_back({ink, ink == 'K' && levels == 6 ? 9 : levels, bits, 0});
  return layout;
}

cmsCIELab LabOfSrgb16(const uint16_t *rgb) {
  static cmsHTRANSFORM t = [] {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return x;
  }();
  cmsCIELab out;
  cmsDoTransform(t, rgb, &out, 1);
  return out;
}

// sRGB's tone curve both ways: the eye averages light, not code values.
double LinearOf(int code) {
  const double c = code / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double EncodedOf(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

struct Measured {
  double mean = 0, worst = 0;
  double greyChroma = 0; // the proof's, at most over the grey patches
  double greyCast = 0;   // the most it adds to the chroma of their ink's colour
};

std::unique_ptr<ColourJob> OpenJob(const std::string &profile, const PlaneLayout &layout) {
  ColourOptions options;
  options.outputProfile = profile;
  std::string error;
  auto job = ColourJob::Open(options, DeviceInksOf(layout), &error);
  EXPECT_TRUE(job) << error;
  return job;
}

// Each patch's proof (its mean colour inside the inset, averaged as light)
// against Little CMS's proof of the ink the patch lays there (relative
// colorimetric to sRGB, as the proof shows it, through the profile's own
// tables): the mean, over the patch's pixels, of the ink in each one's flat
// box. Patches of side patch, kAcross a row.
Measured ProofAgainstMeanInk(const std::string &profile, const PlaneLayout &layout,
                             const std::vector<std::array<uint8_t, 3>> &colours, int patch) {
  const int rows = static_cast<int>((colours.size() + kAcross - 1) / kAcross);
  PageImage page = MakeBlankPage(patch * kAcross, patch * rows, ColorModel::Rgb);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const size_t i = static_cast<size_t>(y / patch * kAcross + x / patch);
      if (i < colours.size())
        std::copy(colours[i].begin(), colours[i].end(), page.Row(y) + 3 * x);
    }
  auto job = OpenJob(profile, layout);
  if (!job)
    return {};
  std::string error;
  EXPECT_TRUE(ConvertPage(*job, &page, InputSpace::Default, {}, "chart", &error)) << error;
  const std::vector<PlaneRaster> planes = RenderPage(page, layout);
  PageImage proof;
  EXPECT_TRUE(job->ProofPlanes(planes, &proof, &error)) << error;

  const int width = page.width, height = page.height;
  std::vector<std::array<double, 4>> laid(static_cast<size_t>(width) * height);
  for (const PlaneRaster &p : planes) {
    const bool light = p.ink == 'c' || p.ink == 'm';
    const auto to =
        static_cast<size_t>(light ? (p.ink == 'c' ? 0 : 1) : std::string("CMYK").find(p.ink));
    const double weight = (light ? kLightInkDensity / 255.0 : 1.0) / (p.levelCount - 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        laid[static_cast<size_t>(y) * width + x][to] += p.LevelAt(x, y) * weight;
  }
  cmsHPROFILE device = cmsOpenProfileFromFile(profile.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM lcms = cmsCreateTransform(device, TYPE_CMYK_DBL, srgb, TYPE_RGB_16,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  Measured m;
  for (size_t i = 0; i < colours.size(); ++i) {
    const int x0 = static_cast<int>(i % kAcross) * patch,
              y0 = static_cast<int>(i / kAcross) * patch;
    double ink[4] = {}, light[3] = {};
    int n = 0;
    for (int y = y0 + kInset; y < y0 + patch - kInset; ++y)
      for (int x = x0 + kInset; x < x0 + patch - kInset; ++x, ++n) {
        constexpr int r = kProofFlatReach;
        for (int by = y - r; by <= y + r; ++by)
          for (int bx = x - r; bx <= x + r; ++bx)
            for (size_t ch = 0; ch < 4; ++ch)
              ink[ch] +=
                  laid[static_cast<size_t>(by) * width + bx][ch] / ((2 * r + 1) * (2 * r + 1));
        const uint8_t *px = proof.Row(y) + 3 * x;
        for (int ch = 0; ch < 3; ++ch)
          light[ch] += LinearOf(px[ch]);
      }
    double percent[4];
    for (int ch = 0; ch < 4; ++ch)
      percent[ch] = std::min(100.0, 100 * ink[ch] / n);
    uint16_t theirs[3], ours[3];
    cmsDoTransform(lcms, percent, theirs, 1);
    for (int ch = 0; ch < 3; ++ch)
      ours[ch] = static_cast<uint16_t>(std::lround(EncodedOf(light[ch] / n) * 65535));
    const cmsCIELab want = LabOfSrgb16(theirs), got = LabOfSrgb16(ours);
    const double de = cmsCIE2000DeltaE(&got, &want, 1, 1, 1);
    m.mean += de / static_cast<double>(colours.size());
    m.worst = std::max(m.worst, de);
    if (colours[i][0] == colours[i][1] && colours[i][1] == colours[i][2]) {
      const double chroma = std::hypot(got.a, got.b);
      m.greyChroma = std::max(m.greyChroma, chroma);
      m.greyCast = std::max(m.greyCast, chroma - std::hypot(want.a, want.b));
    }
  }
  cmsDeleteTransform(lcms);
  cmsCloseProfile(srgb);
  cmsCloseProfile(device);
  return m;
}

// Measured with the default halftone, raster diffusion (dE2000 mean, worst;
// greys' chroma, cast): default_cmyk.icc 0.07, 0.34; 1.10, 0.23 on the
// default job's planes and 0.05, 0.15; 1.01, 0.05 on two levels; ps_cmyk.icc
// 0.05, 0.36; 1.18, 0.13 and 0.12, 2.17; 3.28, 1.10. The greys of 160
// pixels: 1.12, 0.23; 1.06, 0.05; 0.78, 0.14 and 1.35, 1.22. Each halftoned
// pixel through the profile (the proof before): 0.49, 2.17; 1.58, 0.65 and
// 8.66, 16.47; 8.30, 7.66; ps_cmyk.icc 2.21, 9.39; 8.51, 8.05 and 3.30, 6.95;
// 6.40, 5.28. A two-level 40-pixel black of ps_cmyk.icc is a sample of the
// halftone: separated 99.61% each, it lays cyan 99.59%, magenta 99.75%
// (a pixel or two of 484 apart), which that profile's steep corner shows as
// chroma 2.68 in its own proof of that ink.
TEST(SoftProof, ShowsTheColourOfTheInkLaidOverAnArea) {
  struct Case {
    const char *name;
    PlaneLayout layout;
    double greyChroma; // on the chart's 40-pixel patches
  };
  const Case layouts[] = {{"six inks, 6 levels", Layout("CMYKcm", 6, 4), 2.0},
                          {"four inks, 2 levels", Layout("CMYK", 2, 1), 5.0}};
  for (const char *name : {"default_cmyk.icc", "ps_cmyk.icc"})
    for (const Case &c : layouts) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      const Measured m = ProofAgainstMeanInk(kIcc + name, c.layout, PatchColours(), kPatch);
      EXPECT_LE(m.mean, 1.0);
      EXPECT_LE(m.worst, 3.0);
      EXPECT_LE(m.greyChroma, c.greyChroma);
      EXPECT_LE(m.greyCast, 1.5);
      const Measured greys = ProofAgainstMeanInk(kIcc + name, c.layout, GreyColours(), kGreyPatch);
      EXPECT_LE(greys.worst, 3.0);
      EXPECT_LE(greys.greyChroma, 2.0);
      EXPECT_LE(greys.greyCast, 1.5);
      std::printf("%s, %s: dE2000 mean %.2f, worst %.2f; greys' chroma at most %.2f, "
                  "%.2f more than their ink's; over %d pixels %.2f, %.2f\n",
                  name, c.name, m.mean, m.worst, m.greyChroma, m.greyCast, kGreyPatch,
                  greys.greyChroma, greys.greyCast);
    }
}

// A black bar and a hairline on white paper: the proof keeps their edges
// (the pixels themselves there), and row by row it is the page's proof.
TEST(SoftProof, KeepsEdgesAndGoesRowByRow) {
  const PlaneLayout layout = Layout("CMYKcm", 6, 4);
  auto job = OpenJob(kIcc + "default_cmyk.icc", layout);
  ASSERT_TRUE(job);
  PageImage page = MakeBlankPage(64, 48, ColorModel::Cmyk);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 20; x < 40; ++x)
      page.Row(y)[4 * x + 3] = 255;
    page.Row(y)[4 * 50 + 3] = 255;
  }
  const std::vector<PlaneRaster> planes = RenderPage(page, layout);
  PageImage proof;
  std::string error;
  ASSERT_TRUE(job->ProofPlanes(planes, &proof, &error)) << error;
  for (const int y : {0, 24, 47}) {
    const uint8_t *row = proof.Row(y);
    for (const int x : {0, 19, 40, 49, 51, 63})
      EXPECT_EQ(row[3 * x], 255) << "paper at " << x << ", row " << y;
    for (const int x : {20, 39, 50})
      EXPECT_EQ(row[3 * x], row[3 * 30]) << "black at " << x << ", row " << y;
    EXPECT_LT(row[3 * 30], 80) << "row " << y;
  }
  // Row by row, rows given in any buffers.
  std::vector<PlaneSpec> specs(layout.planes.begin(), layout.planes.end());
  SoftProof rows(*job, specs, page.width, page.height, layout.bitsPerPixel);
  int y = 0;
  for (int r = 0; r < page.height; ++r) {
    std::vector<std::vector<uint8_t>> copies;
    std::vector<const uint8_t *> in;
    for (const PlaneRaster &p : planes) {
      copies.emplace_back(p.Row(r), p.Row(r) + p.stride);
      in.push_back(r % 5 == 0 && p.ink != 'K' ? nullptr : copies.back().data());
    }
    ASSERT_TRUE(rows.AddRow(
        in,
        [&](const uint8_t *rgb, std::string *) {
          EXPECT_TRUE(std::equal(rgb, rgb + 3 * page.width, proof.Row(y))) << "row " << y;
          ++y;
          return true;
        },
        &error))
        << error;
  }
  EXPECT_EQ(y, page.height);
}

// Black-only planes through a gray printer profile: the proof of a flat
// two-level grey is Little CMS's of its mean ink.
TEST(SoftProof, BlackPlanesThroughAGrayProfile) {
  const std::string path = ::testing::TempDir() + "soft-proof-gray-printer.icc";
  cmsToneCurve *gamma = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  cmsSetDeviceClass(gray, cmsSigOutputClass);
  ASSERT_TRUE(cmsSaveProfileToFile(gray, path.c_str()));
  const PlaneLayout layout = Layout("K", 2, 1);
  auto job = OpenJob(path, layout);
  ASSERT_TRUE(job);
  ASSERT_EQ(job->DeviceModel(), ColorModel::Gray);
  PageImage page = MakeBlankPage(64, 64, ColorModel::Gray);
  std::fill(page.samples.begin(), page.samples.end(), uint8_t{140});
  const std::vector<PlaneRaster> planes = RenderPage(page, layout);
  PageImage proof;
  std::string error;
  ASSERT_TRUE(job->ProofPlanes(planes, &proof, &error)) << error;
  // The ink of the centre pixel's box, and Little CMS's colour of it.
  int inked = 0;
  for (int y = 32 - kProofFlatReach; y <= 32 + kProofFlatReach; ++y)
    for (int x = 32 - kProofFlatReach; x <= 32 + kProofFlatReach; ++x)
      inked += planes[0].LevelAt(x, y);
  const int side = 2 * kProofFlatReach + 1;
  const uint16_t light =
      static_cast<uint16_t>(std::lround(65535.0 * (1 - double(inked) / (side * side))));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(gray, TYPE_GRAY_16, srgb, TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  uint8_t want[3];
  cmsDoTransform(t, &light, want, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(gray);
  const uint8_t *got = proof.Row(32) + 3 * 32;
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(got[ch], want[ch], 1) << "channel " << ch;
  EXPECT_GT(got[0], 60);
  EXPECT_LT(got[0], 200);
  std::remove(path.c_str());
}

} // namespace
} // namespace inkband::engine
