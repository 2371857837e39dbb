// Colour management through Little CMS: the job's transforms against
// transicc on the same profiles and intents, neutral greys and a photo
// through a profile and back (soft proof), embedded profiles, the planes'
// device inks, and every kind of bad profile refused with its reason.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/colour_management.h"
#include "engine/ink_separation.h"
#include "engine/plane_render.h"
#include "image/image_read.h"
#include "support/scratch_folder.h"
#include "support/six_colour_profile.h"

namespace inkband::engine {

using image::kMaxImageSide;
using image::OpenImage;
namespace {

namespace fs = std::filesystem;
using inkband::testing::ScratchFolderTest;

// The profiles are read from where the system's packages install them, not from the test tree.
// Nothing here skips a test when one is absent: the test then fails at its first check of a job, a
// byte count or transicc's answer.
const std::string kIcc = "/usr/share/color/icc/";
const std::string kDefaultCmyk = kIcc + "ghostscript/default_cmyk.icc";
const std::string kPsCmyk = kIcc + "ghostscript/ps_cmyk.icc";
const std::string kAdobeRgb = kIcc + "compatibleWithAdobeRGB1998.icc";
const std::string kSrgbDisplay = kIcc + "sRGB.icc";

// A file that cannot be opened gives an empty vector, not an error, so a test that slices the
// bytes by position has to check the size first, as the one for bad profiles does.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stream closes at the end of the scope, so the bytes are on file before the caller hands the
// path to a reader or to a shell command. An empty vector still creates the file, which is how the
// empty profile is made.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The fixture adds profiles made on the spot to the scratch folder, for what the installed ones do
// not cover: a gray printer, a six-colour printer, and built-in profiles saved under another
// class.
class ColourTest : public ScratchFolderTest {
protected:
  // A profile made by Little CMS, saved with the class given.
  std::string SaveProfile(const std::string &name, cmsHPROFILE p, cmsProfileClassSignature cls) {
    // The class has to be set before saving, since it goes into the header that is written. The
    // method takes over the handle and closes it, so a caller passes a freshly created profile and
    // must not use it afterwards.
    cmsSetDeviceClass(p, cls);
    const std::string path = P(name);
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    return path;
  }
  // The profile is one gamma 1.8 curve against the D50 white. Little CMS stores its own copy of
  // the curve in the profile, which is why the curve can be freed before the profile is saved.
  std::string GrayPrinterProfile() {
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return SaveProfile("gray-printer.icc", p, cmsSigOutputClass);
  }
  // The six-colour profile is derived from the installed default CMYK one, so a test that uses it
  // depends on that file too, even when it opens no CMYK job.
  std::string SixColourProfile() {
    const std::string path = P("six-colour.icc");
    EXPECT_TRUE(inkband::testing::WriteSixColourProfile(kDefaultCmyk, path));
    return path;
  }
};

std::unique_ptr<ColourJob> OpenJob(const std::string &profile, RenderingIntent intent,
                                   DeviceInks inks = DeviceInks::Cmyk) {
  // A function that returns a value cannot use ASSERT, so a failed open is recorded with the job's
  // own reason and a null pointer is returned. Callers therefore test the job before they use it.
  std::string error;
  ColourOptions options;
  options.outputProfile = profile;
  options.intent = intent;
  auto job = ColourJob::Open(options, inks, &error);
  EXPECT_TRUE(job) << error;
  return job;
}

// sRGB colours worth checking: primaries, secondaries, greys, skin and sky
// tones, near-white and near-black, and seeded random ones; all on every
// fifth code value, the nodes of the job's transforms, where they give what
// the unoptimised colour path gives. With offGrid, seeded random colours
// anywhere, which the transforms interpolate.
std::vector<std::array<uint8_t, 3>> ColourTable(bool offGrid = false) {
  // The standard fixes the output of mt19937 for a given seed, and the values inside braces are
  // evaluated left to right, so the same 2000 colours come up on every run and platform and the
  // measured tolerances stay valid.
  if (offGrid) {
    std::vector<std::array<uint8_t, 3>> t;
    std::mt19937 rng(4321);
    for (int i = 0; i < 2000; ++i)
      t.push_back({static_cast<uint8_t>(rng() & 255), static_cast<uint8_t>(rng() & 255),
                   static_cast<uint8_t>(rng() & 255)});
    return t;
  }
  // The order of the first two entries matters: the light ink test finds black at index 1. New
  // colours belong further down, and their components must be multiples of 5 to stay on the grid
  // nodes.
  std::vector<std::array<uint8_t, 3>> t = {
      {255, 255, 255}, {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
      {0, 255, 255},   {255, 0, 255},   {255, 255, 0},   {125, 125, 125}, {65, 65, 65},
      {190, 190, 190}, {250, 250, 250}, {5, 5, 5},       {225, 170, 140}, {200, 135, 65},
      {135, 205, 235}, {35, 140, 35},   {130, 0, 130},   {255, 165, 0},   {70, 130, 180},
      {240, 230, 140}, {140, 70, 20},   {255, 190, 205}, {45, 80, 80}};
  std::mt19937 rng(1234);
  // The remainder is taken first and then multiplied: rng() % 52 is 0 to 51, so the components run
  // 0, 5, ... 255. A remainder of 51 gives 255, the last node.
  for (int i = 0; i < 200; ++i)
    t.push_back({static_cast<uint8_t>(rng() % 52 * 5), static_cast<uint8_t>(rng() % 52 * 5),
                 static_cast<uint8_t>(rng() % 52 * 5)});
  return t;
}

// transicc's CMYK (0..255) for the colours: sRGB in, the profile out.
std::vector<std::array<int, 4>> Transicc(const std::string &profile, int intent, bool bpc,
                                         const std::vector<std::array<uint8_t, 3>> &colours,
                                         const std::string &scratch) {
  // The colours go in as text, one per line, and the answers come back in the same order, so the
  // callers can match the two lists by index.
  std::string input;
  for (const auto &c : colours)
    input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  WriteBytes(scratch, std::vector<uint8_t>(input.begin(), input.end()));
  // The terse and encoded options make transicc print bare numbers on the 8-bit scale rather than
  // labelled percentages, which is what the scan below expects. The quotes keep a path with spaces
  // in one piece. Its error output is dropped, so a failure shows only as too few answers.
  const std::string cmd = "transicc -n -e -t" + std::to_string(intent) + (bpc ? " -b" : "") +
                          " -o '" + profile + "' <'" + scratch + "' 2>/dev/null";
  // popen starts a shell, so it succeeds even where transicc is not installed. The result is then
  // empty, and the callers' comparison of sizes reports it.
  std::FILE *p = popen(cmd.c_str(), "r");
  std::vector<std::array<int, 4>> out;
  if (!p)
    return out;
  std::array<int, 4> v{};
  // Only complete groups of four are kept, and the loop stops at the end of the output or at the
  // first text that is no number. A partial answer thus comes back shorter than the list of
  // colours instead of shifted against it.
  while (std::fscanf(p, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4)
    out.push_back(v);
  pclose(p);
  return out;
}

// The job's transform of the colours and transicc's, for each profile and
// intent: the largest difference in any channel.
void CompareWithTransicc(bool offGrid, int tolerance, const std::string &scratch) {
  // Both lists hold the colours in the same order: the packed bytes go to the job's converter, the
  // triples to transicc. The size check has to pass before the loop below indexes the answers.
  const auto colours = ColourTable(offGrid);
  std::vector<uint8_t> rgb;
  for (const auto &c : colours)
    rgb.insert(rgb.end(), c.begin(), c.end());
  // A case ties the job's intent to the number transicc takes for it and to whether black point
  // compensation is asked for, since transicc has that as a separate switch.
  struct IntentCase {
    RenderingIntent intent;
    int lcms;
    bool bpc;
  };
  // Relative and RelativeNoBpc share transicc's intent 1 and differ only in the switch. A wrong
  // pairing here would show up as differences in the dark colours, not as an error.
  const IntentCase intents[] = {{RenderingIntent::Perceptual, 0, false},
                                {RenderingIntent::Relative, 1, true},
                                {RenderingIntent::RelativeNoBpc, 1, false},
                                {RenderingIntent::Saturation, 2, false}};
  for (const std::string &profile : {kDefaultCmyk, kPsCmyk})
    for (const IntentCase &ic : intents) {
      SCOPED_TRACE(profile + " " + IntentName(ic.intent));
      const auto expected = Transicc(profile, ic.lcms, ic.bpc, colours, scratch);
      ASSERT_EQ(expected.size(), colours.size()) << "transicc (liblcms2-utils) gave no answer";
      // The converter is a plain pointer obtained from the job, so the job is held in this scope
      // for as long as the converter is used.
      auto job = OpenJob(profile, ic.intent);
      ASSERT_TRUE(job);
      std::string error;
      const RowConverter *c =
          job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
      ASSERT_TRUE(c) << error;
      std::vector<uint8_t> cmyk(colours.size() * 4);
      // The whole list is converted as a single row, as many pixels wide as there are colours,
      // giving four bytes of CMYK for each.
      c->ConvertRows(rgb.data(), 0, cmyk.data(), 0, static_cast<int>(colours.size()), 1);
      int worst = 0;
      for (size_t i = 0; i < colours.size(); ++i)
        for (int ch = 0; ch < 4; ++ch) {
          // The byte is promoted to int before the subtraction, so 3 against 5 gives -2 and then
          // 2, with no wrap around 256.
          const int d = std::abs(cmyk[4 * i + ch] - expected[i][ch]);
          worst = std::max(worst, d);
          EXPECT_LE(d, tolerance) << "colour " << int(colours[i][0]) << "," << int(colours[i][1])
                                  << "," << int(colours[i][2]) << " channel " << ch;
        }
      ::testing::Test::RecordProperty("max_difference", worst);
      std::printf("%s %s: max difference %d\n", profile.c_str(), IntentName(ic.intent), worst);
    }
}

// On the grid nodes nothing is interpolated, so one unit is left for rounding to 8 bits.
TEST_F(ColourTest, TransformsAgreeWithTransiccWithinOneUnit) {
  CompareWithTransicc(false, 1, P("colours.txt"));
}

// Between the nodes the transforms interpolate: measured at most 6 units
// (default_cmyk.icc, perceptual), 2 (ps_cmyk.icc) on these colours.
TEST_F(ColourTest, TransformsBetweenGridNodesStayCloseToTransicc) {
  // The bound of 7 is one unit above the largest difference measured, so a coarser grid or another
  // way of interpolating would be noticed here, while the test on the nodes could still pass.
  CompareWithTransicc(true, 7, P("colours.txt"));
}

// Dark colours, where the ink limit bites: reds, greens, browns, blues,
// near-blacks and black, on the transforms' grid nodes.
std::vector<std::array<uint8_t, 3>> DarkColours() {
  // Six values of a and four of b, with five colours for each pair, give 120 colours. The steps of
  // 20 keep even the halves on multiples of 5: b / 2 is 0, 10, 20 or 30, and a / 2 is at most 50.
  // Some colours repeat, such as black when both are 0, which does no harm.
  std::vector<std::array<uint8_t, 3>> t;
  for (int a = 0; a <= 100; a += 20)
    for (int b = 0; b <= 60; b += 20) {
      const auto A = static_cast<uint8_t>(a), B = static_cast<uint8_t>(b);
      const auto H = static_cast<uint8_t>(b / 2);
      t.insert(t.end(),
               {{A, B, H}, {B, A, H}, {H, B, A}, {A, A, B}, {A, static_cast<uint8_t>(a / 2), H}});
    }
  return t;
}

// Effective ink (dark ink plus the light ink at its density) of the renderer's
// separation of a converter's CMYK, per pixel, in 0..255 units.
std::vector<std::array<double, 4>> EffectiveInk(const std::vector<uint8_t> &cmyk,
                                                const std::string &inks) {
  // The separator splits the CMYK into one plane per letter of the ink string, and the planes are
  // then folded back into four amounts. With light inks, cyan that was divided between C and c is
  // added up again, so it can be compared with transicc's single cyan.
  const int n = static_cast<int>(cmyk.size() / 4);
  const InkSeparator separator(inks, ColorModel::Cmyk);
  std::vector<std::vector<uint8_t>> planes(inks.size(), std::vector<uint8_t>(n));
  std::vector<uint8_t *> out;
  // These pointers lead into the planes' own storage, so the planes must not be resized or moved
  // between here and the separation.
  for (auto &p : planes)
    out.push_back(p.data());
  (void)separator.Row(cmyk.data(), n, out);
  std::vector<std::array<double, 4>> amounts(static_cast<size_t>(n));
  for (size_t p = 0; p < inks.size(); ++p) {
    const char ink = inks[p];
    // A light ink shares the slot of its dark one: c goes to 0 with C, m to 1 with M. The others
    // take their place in the string, so K goes to 3. The ink string may therefore hold only the
    // letters C, M, Y, K, c and m.
    const int to = ink == 'c'   ? 0
                   : ink == 'm' ? 1
                                : static_cast<int>(std::string("CMYK").find(ink));
    // The weight is on the 0 to 255 scale. An ink of weight 255 adds its plane value unchanged,
    // while a lighter one at full coverage, 255, adds just its weight.
    for (size_t i = 0; i < amounts.size(); ++i)
      amounts[i][static_cast<size_t>(to)] += planes[p][i] * InkWeightOf(ink) / 255.0;
  }
  return amounts;
}

// Lab of CMYK amounts (0..255) through the profile's table back to colour.
std::vector<cmsCIELab> LabOfInk(const std::string &profile,
                                const std::vector<std::array<double, 4>> &inks) {
  // The colours are worked out relative colorimetric whatever the intent of the job. That is
  // enough here, because both ink sets being compared go through the same transform and only their
  // difference counts.
  cmsHPROFILE p = cmsOpenProfileFromFile(profile.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  // Little CMS takes floating-point CMYK in percent, so 255 units become 100 and 51 become 20.
  // Going through doubles keeps the fractions that the effective ink has and whole bytes would
  // lose.
  std::vector<double> percent;
  for (const auto &i : inks)
    for (double v : i)
      percent.push_back(v / 2.55);
  std::vector<cmsCIELab> out(inks.size());
  cmsDoTransform(t, percent.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(p);
  return out;
}

// Jobs with light inks lay, in effective ink, what transicc gives: the ink
// limit counts a light ink at its density, so the profile's own limit (in
// its tables) is all that cuts. Four-ink jobs likewise. Black keeps its
// lightness. Measured: at most 1.56% (default_cmyk.icc, perceptual; the
// four-ink job 1.57%), 0.84% (ps_cmyk.icc); black within 0.01 L* on
// default_cmyk.icc, 0.41 on ps_cmyk.icc (whose black is that steep: a tenth
// of a step of cyan and magenta).
TEST_F(ColourTest, LightInkJobsLayTheInksTransiccGives) {
  // The fixed table comes first, so black keeps its index of 1 in the joined list. The list is 224
  // table colours, 120 dark ones and 300 off the grid, 644 in all.
  std::vector<std::array<uint8_t, 3>> colours = ColourTable();
  const auto dark = DarkColours(), random = ColourTable(true);
  colours.insert(colours.end(), dark.begin(), dark.end());
  colours.insert(colours.end(), random.begin(), random.begin() + 300);
  std::vector<uint8_t> rgb;
  for (const auto &c : colours)
    rgb.insert(rgb.end(), c.begin(), c.end());
  const int n = static_cast<int>(colours.size());
  struct IntentCase {
    RenderingIntent intent;
    int lcms;
    bool bpc;
  };
  // The absolute intent is checked here and not in the comparison above, while the relative one
  // without compensation is left to that comparison.
  const IntentCase intents[] = {{RenderingIntent::Perceptual, 0, false},
                                {RenderingIntent::Relative, 1, true},
                                {RenderingIntent::Saturation, 2, false},
                                {RenderingIntent::Absolute, 3, false}};
  for (const std::string &profile : {kDefaultCmyk, kPsCmyk})
    for (const IntentCase &ic : intents) {
      const auto expected = Transicc(profile, ic.lcms, ic.bpc, colours, P("colours.txt"));
      ASSERT_EQ(expected.size(), colours.size()) << "transicc (liblcms2-utils) gave no answer";
      // The job is opened for planes with light inks although the profile is CMYK. The converter
      // then still gives four channels, which is why the buffer below has four bytes a pixel, and
      // the split into light inks happens later in the separator.
      auto job = OpenJob(profile, ic.intent, DeviceInks::CmykLight);
      ASSERT_TRUE(job);
      std::string error;
      const RowConverter *c =
          job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
      ASSERT_TRUE(c) << error;
      std::vector<uint8_t> cmyk(static_cast<size_t>(n) * 4);
      c->ConvertRows(rgb.data(), 0, cmyk.data(), 0, n, 1);
      // Both ink sets are separated from the same converted bytes, so a difference that appears
      // only with the light inks comes from the separation and not from the colour transform.
      for (const std::string inks : {"CMYKcm", "CMYK"}) {
        SCOPED_TRACE(profile + " " + IntentName(ic.intent) + " " + inks);
        const auto laid = EffectiveInk(cmyk, inks);
        double worst = 0;
        for (size_t i = 0; i < laid.size(); ++i)
          for (size_t ch = 0; ch < 4; ++ch) {
            // The difference is turned into percent of full ink. The limit of 2.0 below is thus
            // 5.1 units of 255, wider than the one unit allowed on the nodes because 300 of the
            // colours lie between them.
            const double d = std::abs(laid[i][ch] - expected[i][ch]) / 2.55;
            worst = std::max(worst, d);
            EXPECT_LE(d, 2.0) << "colour " << int(colours[i][0]) << "," << int(colours[i][1]) << ","
                              << int(colours[i][2]) << " ink "
                              << "CMYK"[ch];
          }
        std::printf("%s %s %s: effective ink at most %.2f%% off transicc\n", profile.c_str(),
                    IntentName(ic.intent), inks.c_str(), worst);
        // Black: transicc's inks within half a step, so nearly its lightness
        // (ps_cmyk.icc's black is steep: a quarter step of ink moves L* by 0.8).
        const size_t black = 1; // {0, 0, 0} in ColourTable
        // transicc's whole numbers are copied into doubles so that both blacks can go through the
        // profile in one call below, ours first and transicc's second.
        std::array<double, 4> theirs{};
        for (size_t ch = 0; ch < 4; ++ch) {
          theirs[ch] = expected[black][ch];
          EXPECT_NEAR(laid[black][ch], theirs[ch], 0.5) << "black, ink "
                                                        << "CMYK"[ch];
        }
        // Half a unit of ink says little about what is seen when the black is steep, so the
        // lightness is compared as well, within one unit of L*.
        const auto lab = LabOfInk(profile, {laid[black], theirs});
        EXPECT_NEAR(lab[0].L, lab[1].L, 1.0) << "black";
        std::printf("  black L* %.2f, transicc's %.2f\n", lab[0].L, lab[1].L);
      }
    }
}

// Black point compensation as Little CMS documents it: with it, the source's
// black maps to the printer's black and the shadows scale in between, so dark
// greys stay apart; without it, relative colorimetric clips every colour
// darker than the printer's black to that black. On default_cmyk.icc, sRGB
// greys 0 to 30: black ink 230 to 228 without, 226 to 193 with (transicc's
// own figures); ps_cmyk.icc's black is sRGB's black, so there the two differ
// by a step.
TEST_F(ColourTest, BlackPointCompensationAsLcms2Documents) {
  // The four greys are 0, 10, 20 and 30, dark enough for compensation to matter. Their order is
  // used further down, where the first and the last are compared.
  std::vector<std::array<uint8_t, 3>> greys;
  for (int v = 0; v <= 30; v += 10)
    greys.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
  std::vector<uint8_t> rgb;
  for (const auto &g : greys)
    rgb.insert(rgb.end(), g.begin(), g.end());
  const int n = static_cast<int>(greys.size());
  // The helper opens a new job on each call, so nothing carries over from one intent to the next.
  // If a job or converter cannot be made it records the failure and returns zeros of the right
  // size, which keeps the indexing below in range.
  auto inks = [&](const std::string &profile, RenderingIntent intent) {
    auto job = OpenJob(profile, intent);
    std::string error;
    const RowConverter *c =
        job ? job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error) : nullptr;
    EXPECT_TRUE(c) << error;
    std::vector<uint8_t> cmyk(static_cast<size_t>(n) * 4);
    if (c)
      c->ConvertRows(rgb.data(), 0, cmyk.data(), 0, n, 1);
    return cmyk;
  };
  for (const std::string &profile : {kDefaultCmyk, kPsCmyk})
    for (const bool bpc : {true, false}) {
      SCOPED_TRACE(profile + (bpc ? " with" : " without"));
      const auto ours =
          inks(profile, bpc ? RenderingIntent::Relative : RenderingIntent::RelativeNoBpc);
      // The intent number stays 1 in both rounds and only the compensation switch changes, as it
      // does between the two intents on our side.
      const auto theirs = Transicc(profile, 1, bpc, greys, P("greys.txt"));
      ASSERT_EQ(theirs.size(), greys.size()) << "transicc (liblcms2-utils) gave no answer";
      for (size_t i = 0; i < greys.size(); ++i)
        for (size_t ch = 0; ch < 4; ++ch)
          EXPECT_NEAR(ours[4 * i + ch], theirs[i][ch], 1) << "grey " << int(greys[i][0]);
    }
  const auto with = inks(kDefaultCmyk, RenderingIntent::Relative);
  const auto without = inks(kDefaultCmyk, RenderingIntent::RelativeNoBpc);
  // Index 3 is the black ink of grey 0, and 4 * (n - 1) + 3 = 15 is that of grey 30. With the
  // figures above, the drop is 230 - 228 = 2 without compensation, within 3, and 226 - 193 = 33
  // with it, above 25.
  EXPECT_LE(without[3] - without[4 * (n - 1) + 3], 3) << "without: the shadows clip to black";
  EXPECT_GE(with[3] - with[4 * (n - 1) + 3], 25) << "with: the shadows stay apart";
  EXPECT_NE(with, without);
  EXPECT_NE(inks(kPsCmyk, RenderingIntent::Relative),
            inks(kPsCmyk, RenderingIntent::RelativeNoBpc));
}

// Lab (D50) of sRGB pixels, through Little CMS.
std::vector<cmsCIELab> LabOf(const std::vector<uint8_t> &rgb) {
  // This measures what a viewer would see on an sRGB screen, so the same function serves for the
  // pixels before printing and for the proof, and the two results can be subtracted directly.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t =
      cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<cmsCIELab> out(rgb.size() / 3);
  cmsDoTransform(t, rgb.data(), out.data(), static_cast<cmsUInt32Number>(out.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return out;
}

// sRGB pixels to the device inks and back to sRGB on screen.
std::vector<uint8_t> ThroughProfile(ColourJob &job, const std::vector<uint8_t> &rgb) {
  // This is the round trip the next tests build on: the converter takes the pixels to the
  // printer's inks, and the job's proof brings those inks back to sRGB. Both directions round to 8
  // bits, so the result carries that error as well as the profile's own.
  std::string error;
  const int n = static_cast<int>(rgb.size() / 3);
  const RowConverter *c = job.ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
  EXPECT_TRUE(c) << error;
  // The buffer follows the job's own device model, so one function serves gray, CMYK and
  // six-colour jobs.
  std::vector<uint8_t> device(static_cast<size_t>(n) * ChannelsOf(job.DeviceModel()));
  std::vector<uint8_t> back(rgb.size());
  c->ConvertRows(rgb.data(), 0, device.data(), 0, n, 1);
  EXPECT_TRUE(job.ProofRows(device.data(), 0, back.data(), 0, n, 1, &error)) << error;
  return back;
}

// The proof maps paper white to screen white (relative colorimetric), so
// greys printed as greys show as greys: chroma at most 3 (measured at most
// 1.3 on default_cmyk, 2.1 on ps_cmyk, 1.5 on the six-colour test profile).
TEST_F(ColourTest, GrayRampThroughProfileAndBackStaysNeutral) {
  // The ramp has 52 greys in rising order, from 0 to 255 in steps of 5. The check that lightness
  // does not fall back relies on that order.
  std::vector<uint8_t> ramp;
  for (int v = 0; v <= 255; v += 5)
    ramp.insert(ramp.end(),
                {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
  const std::string six = SixColourProfile();
  for (RenderingIntent intent : {RenderingIntent::Perceptual, RenderingIntent::Relative})
    for (const std::string &profile : {kDefaultCmyk, kPsCmyk, six}) {
      SCOPED_TRACE(profile + " " + IntentName(intent));
      // The six-colour profile needs planes with light inks, since a plain CMYK job refuses it.
      // The other two are opened as ordinary CMYK jobs.
      auto job =
          OpenJob(profile, intent, profile == six ? DeviceInks::CmykLight : DeviceInks::Cmyk);
      ASSERT_TRUE(job);
      const std::vector<cmsCIELab> lab = LabOf(ThroughProfile(*job, ramp));
      // The last lightness starts at -1, below any real L*, so the first grey passes without a
      // special case.
      double worst = 0, lastL = -1;
      for (const cmsCIELab &c : lab) {
        // Chroma is the distance from the neutral axis, the length of (a, b). For a = 1.5 and b =
        // 2 it is 2.5, which is within the limit of 3.
        worst = std::max(worst, std::hypot(c.a, c.b));
        EXPECT_GE(c.L, lastL - 0.5) << "the ramp's lightness must not fall back";
        lastL = c.L;
      }
      EXPECT_LE(worst, 3.0);
      RecordProperty("max_chroma", std::to_string(worst));
      std::printf("%s %s: max chroma %.2f\n", profile.c_str(), IntentName(intent), worst);
    }
}

// A photo-like page: smooth gradients of moderate saturation, skin and sky
// tones, with seeded noise.
std::vector<uint8_t> PhotoPixels(int width, int height) {
  // The three curves stay well inside the byte range. Red, for one, lies between 90 - 30 = 60 and
  // 90 + 120 + 30 = 240, so the noise does not flatten parts of the page by clipping.
  std::vector<uint8_t> rgb;
  std::mt19937 rng(1234);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = x / double(width), v = y / double(height);
      const double r = 90 + 120 * u + 30 * std::sin(6 * v);
      const double g = 80 + 90 * v + 25 * std::cos(5 * u);
      const double b = 70 + 110 * (1 - u) * v + 20 * std::sin(7 * u * v);
      const auto px = [&](double c) {
        // The noise is rng() % 7 - 3, that is -3 to 3, drawn separately for each channel. The
        // clamp comes before the cast because converting a double outside the byte's range is
        // undefined.
        return static_cast<uint8_t>(std::clamp(c + static_cast<int>(rng() % 7) - 3.0, 0.0, 255.0));
      };
      rgb.insert(rgb.end(), {px(r), px(g), px(b)});
    }
  return rgb;
}

// Mean dE2000 of a photo through perceptual intent and back. Measured:
// default_cmyk.icc 0.48; ps_cmyk.icc 4.25 (its two tables are no close
// inverses of each other); the six-colour test profile 1.15 (its table back
// to colour has only five grid points a channel).
TEST_F(ColourTest, PhotoThroughPerceptualRoundTripsWithinMeanDeltaE) {
  const std::vector<uint8_t> photo = PhotoPixels(96, 64);
  const std::vector<cmsCIELab> before = LabOf(photo);
  const std::string six = SixColourProfile();
  // Each bound sits a little above the figure measured for its profile. One common bound would
  // have to be 5.0 and would hide a clear loss on the other two.
  const std::pair<std::string, double> cases[] = {{kDefaultCmyk, 1.0}, {kPsCmyk, 5.0}, {six, 2.0}};
  for (const auto &[profile, bound] : cases) {
    SCOPED_TRACE(profile);
    auto job = OpenJob(profile, RenderingIntent::Perceptual,
                       profile == six ? DeviceInks::CmykLight : DeviceInks::Cmyk);
    ASSERT_TRUE(job);
    const std::vector<cmsCIELab> after = LabOf(ThroughProfile(*job, photo));
    // The mean is taken over 96 * 64 = 6144 pixels, so a few saturated ones that the printer
    // cannot reach do not decide the result.
    double sum = 0;
    for (size_t i = 0; i < before.size(); ++i)
      sum += cmsCIE2000DeltaE(&before[i], &after[i], 1, 1, 1);
    const double mean = sum / static_cast<double>(before.size());
    EXPECT_LE(mean, bound);
    RecordProperty("mean_de2000", std::to_string(mean));
    std::printf("%s: mean dE2000 %.2f\n", profile.c_str(), mean);
  }
}

// A converter may treat runs of white specially, and this checks that such a path is not visible
// in the output: the row converted whole must equal, byte for byte, the same pixels converted
// singly.
TEST_F(ColourTest, WhiteRunsGiveWhatTheTransformGivesWhite) {
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Relative);
  ASSERT_TRUE(job);
  std::string error;
  const RowConverter *c = job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
  ASSERT_TRUE(c);
  // Runs of white of every length between coloured pixels, compared with one
  // pixel at a time.
  std::vector<uint8_t> row;
  std::mt19937 rng(1234);
  // The runs are 0, 7, 14, ... 77 pixels long, so they start and end at varied offsets. The pixel
  // after each has blue at 255 like white, so looking at one byte is not enough to tell where a
  // run ends.
  for (int run = 0; run < 80; run += 7) {
    row.insert(row.end(), static_cast<size_t>(run) * 3, 255);
    row.insert(row.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255});
  }
  // The last run is 100 pixels and reaches the end of the row, which covers a run that no coloured
  // pixel closes.
  row.insert(row.end(), 100 * 3, 255);
  const int width = static_cast<int>(row.size() / 3);
  std::vector<uint8_t> whole(static_cast<size_t>(width) * 4), single(whole.size());
  c->ConvertRows(row.data(), 0, whole.data(), 0, width, 1);
  // One pixel per call leaves no run to find, so this gives the plain value for each position.
  for (int x = 0; x < width; ++x)
    c->ConvertRows(row.data() + 3 * x, 0, single.data() + 4 * x, 0, 1, 1);
  EXPECT_EQ(whole, single);
}

// Pages convert in bands on several threads; the result is the rows' own.
TEST_F(ColourTest, PagesConvertInBandsAsRowByRow) {
  // Width and height, 97 and 1031, are both prime, so bands of more than one row cannot divide the
  // page evenly and a shorter last band has to be handled too.
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Perceptual);
  ASSERT_TRUE(job);
  PageImage page;
  page.width = 97;
  page.height = 1031;
  page.model = ColorModel::Rgb;
  page.samples = PhotoPixels(page.width, page.height);
  // ConvertPage replaces the page's samples and model in place, so the RGB original is copied
  // first for the row-by-row conversion below.
  const PageImage original = page;
  std::string error;
  ASSERT_TRUE(ConvertPage(*job, &page, InputSpace::Default, {}, "page", &error)) << error;
  EXPECT_EQ(page.model, ColorModel::Cmyk);
  const RowConverter *c = job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
  std::vector<uint8_t> row(static_cast<size_t>(page.width) * 4);
  for (int y = 0; y < page.height; ++y) {
    // The comparison is exact, with no tolerance: how the page is cut into bands must not change a
    // single byte.
    c->ConvertRows(original.Row(y), 0, row.data(), 0, page.width, 1);
    ASSERT_EQ(std::vector<uint8_t>(page.Row(y), page.Row(y) + row.size()), row) << "row " << y;
  }
}

// Six requests come down to four converters. RGB without a profile and RGB named as sRGB share
// one, the two requests with the same embedded bytes share another, and gray and CMYK have one
// each. The page names differ throughout, so they must not be part of what tells converters apart.
TEST_F(ColourTest, ConvertersAreBuiltOncePerInputKind) {
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Perceptual);
  ASSERT_TRUE(job);
  std::string error;
  const std::vector<uint8_t> adobe = FileBytes(kAdobeRgb);
  const RowConverter *a = job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "a", &error);
  const RowConverter *b = job->ConverterFor(ColorModel::Rgb, InputSpace::Srgb, {}, "b", &error);
  const RowConverter *e1 =
      job->ConverterFor(ColorModel::Rgb, InputSpace::Default, adobe, "c", &error);
  const RowConverter *e2 =
      job->ConverterFor(ColorModel::Rgb, InputSpace::Default, adobe, "d", &error);
  const RowConverter *g = job->ConverterFor(ColorModel::Gray, InputSpace::Default, {}, "e", &error);
  const RowConverter *k = job->ConverterFor(ColorModel::Cmyk, InputSpace::Default, {}, "f", &error);
  ASSERT_TRUE(a && b && e1 && e2 && g && k) << error;
  EXPECT_EQ(a, b);
  EXPECT_EQ(e1, e2);
  EXPECT_NE(a, e1);
  EXPECT_TRUE(k->PassesThrough()) << "CMYK without a profile is taken as the printer's inks";
  EXPECT_FALSE(g->PassesThrough());
  EXPECT_EQ(job->ConvertersBuilt(), 4u);
}

// A job of many images with profiles of their own keeps only the newest
// converters for them.
TEST_F(ColourTest, ConvertersForEmbeddedProfilesAreBounded) {
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Perceptual);
  ASSERT_TRUE(job);
  // The count is taken before any embedded profile is used, and the limits below are relative to
  // it, so the test holds however many converters the job makes as it opens.
  const size_t builtIn = job->ConvertersBuilt();
  std::vector<uint8_t> profile = FileBytes(kAdobeRgb);
  std::string error;
  const RowConverter *newest = nullptr;
  // Going three past the limit makes the job drop its oldest entries several times. The pointer
  // from the previous round may no longer be valid then, so only the latest is kept.
  for (size_t i = 0; i < ColourJob::kEmbeddedKept + 3; ++i) {
    profile[44] = static_cast<uint8_t>(i); // the header's flags: another profile, as good
    newest = job->ConverterFor(ColorModel::Rgb, InputSpace::Default, profile, "page", &error);
    ASSERT_TRUE(newest) << error;
    EXPECT_LE(job->ConvertersBuilt(), builtIn + ColourJob::kEmbeddedKept);
  }
  // Asking again with the last bytes must find the same converter. The unchanged count after it
  // shows that nothing was rebuilt.
  EXPECT_EQ(job->ConverterFor(ColorModel::Rgb, InputSpace::Default, profile, "page", &error),
            newest);
  EXPECT_EQ(job->ConvertersBuilt(), builtIn + ColourJob::kEmbeddedKept);
}

// Each input space against a transform made straight with Little CMS.
TEST_F(ColourTest, InputSpacesUseTheirProfiles) {
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Relative);
  ASSERT_TRUE(job);
  std::vector<uint8_t> rgb;
  for (const auto &c : ColourTable())
    rgb.insert(rgb.end(), c.begin(), c.end());
  const int n = static_cast<int>(rgb.size() / 3);
  cmsHPROFILE out = cmsOpenProfileFromFile(kDefaultCmyk.c_str(), "r");
  // The unoptimised colour path, rounded to 8 bits.
  auto direct = [&](cmsHPROFILE in) {
    // The reference uses compensation because the job above was opened with the Relative intent,
    // which includes it. The helper closes the input profile it is given, while the output profile
    // is shared by the calls and closed at the end of the test.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    // Multiplying by 257 spreads a byte over the full 16-bit range: 0 stays 0 and 255 becomes
    // 65535. A shift by 8 would stop at 65280 and make white slightly dark.
    std::vector<uint16_t> wide(rgb.begin(), rgb.end());
    for (uint16_t &w : wide)
      w = static_cast<uint16_t>(w * 257);
    std::vector<double> exact(static_cast<size_t>(n) * 4);
    cmsDoTransform(t, wide.data(), exact.data(), static_cast<cmsUInt32Number>(n));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    std::vector<uint8_t> v;
    // The transform gives percent, so 2.55 brings the values to the byte scale, 40 percent
    // becoming 102.
    for (double e : exact)
      v.push_back(static_cast<uint8_t>(std::lround(e * 2.55)));
    return v;
  };
  // The lambda returns nothing, so ASSERT can be used in it, and vectors of different sizes end
  // the comparison before one is read past its end.
  auto expectNear = [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1) << "sample " << i;
  };
  auto ours = [&](InputSpace space, std::span<const uint8_t> embedded) {
    std::string error;
    const RowConverter *c = job->ConverterFor(ColorModel::Rgb, space, embedded, "t", &error);
    EXPECT_TRUE(c) << error;
    std::vector<uint8_t> v(static_cast<size_t>(n) * 4);
    if (c)
      c->ConvertRows(rgb.data(), 0, v.data(), 0, n, 1);
    return v;
  };
  const std::vector<uint8_t> adobe = FileBytes(kAdobeRgb);
  const auto srgb = ours(InputSpace::Default, {});
  expectNear(srgb, direct(cmsCreate_sRGBProfile()));
  expectNear(ours(InputSpace::Default, adobe),
             direct(cmsOpenProfileFromFile(kAdobeRgb.c_str(), "r")));
  // The built-in Adobe RGB and the file's agree within rounding.
  const auto builtIn = ours(InputSpace::AdobeRgb, {});
  const auto file = ours(InputSpace::Default, adobe);
  for (size_t i = 0; i < builtIn.size(); ++i)
    EXPECT_NEAR(builtIn[i], file[i], 2) << i;
  // The closeness above would also hold if the input space were ignored on both sides. Requiring a
  // result different from sRGB's rules that out.
  EXPECT_NE(builtIn, srgb);
  cmsCloseProfile(out);
}

// A six-colour profile on planes with light inks: the converters give its six
// channels, as Little CMS's unoptimised colour path does on the grid nodes;
// a CMYK profile on the same planes still gives CMYK.
TEST_F(ColourTest, SixColourProfileGivesItsSixInksAsLcms2Does) {
  const std::string six = SixColourProfile();
  std::vector<uint8_t> rgb;
  for (const auto &c : ColourTable())
    rgb.insert(rgb.end(), c.begin(), c.end());
  const int n = static_cast<int>(rgb.size() / 3);
  std::vector<uint16_t> wide(rgb.begin(), rgb.end());
  for (uint16_t &w : wide)
    w = static_cast<uint16_t>(w * 257);
  // Here the cases hold Little CMS's own constants, since the reference is made directly with the
  // library and not by transicc. Compensation is a flag, set for the Relative case alone.
  struct IntentCase {
    RenderingIntent intent;
    cmsUInt32Number lcms, flags;
  };
  const IntentCase intents[] = {
      {RenderingIntent::Perceptual, INTENT_PERCEPTUAL, 0},
      {RenderingIntent::Relative, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION},
      {RenderingIntent::RelativeNoBpc, INTENT_RELATIVE_COLORIMETRIC, 0},
      {RenderingIntent::Saturation, INTENT_SATURATION, 0},
      {RenderingIntent::Absolute, INTENT_ABSOLUTE_COLORIMETRIC, 0}};
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE out = cmsOpenProfileFromFile(six.c_str(), "r");
  ASSERT_TRUE(out);
  for (const IntentCase &ic : intents) {
    SCOPED_TRACE(IntentName(ic.intent));
    auto job = OpenJob(six, ic.intent, DeviceInks::CmykLight);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Inks(), DeviceInks::CmykLight);
    // This has to hold before the conversion below, which is given a buffer of six bytes a pixel.
    ASSERT_EQ(job->DeviceModel(), ColorModel::CmykLight);
    std::string error;
    const RowConverter *c =
        job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->OutputModel(), ColorModel::CmykLight);
    std::vector<uint8_t> ours(static_cast<size_t>(n) * 6);
    c->ConvertRows(rgb.data(), 0, ours.data(), 0, n, 1);

    // The output format is six channels of 16 bits. Without the flag against optimising, Little
    // CMS could replace the profile's path by a resampled table, and the comparison would measure
    // that table as well.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, out, TYPE_CMYK6_16, ic.lcms,
                                         ic.flags | cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(t);
    std::vector<uint16_t> exact(ours.size());
    cmsDoTransform(t, wide.data(), exact.data(), static_cast<cmsUInt32Number>(n));
    cmsDeleteTransform(t);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Dividing by 257 undoes the widening to 16 bits, 65535 giving 255, and rounding to nearest
      // leaves one unit as the fair tolerance.
      const int d = std::abs(ours[i] - static_cast<int>(std::lround(exact[i] / 257.0)));
      worst = std::max(worst, d);
      EXPECT_LE(d, 1) << "colour " << i / 6 << ", channel " << i % 6;
    }
    std::printf("six-colour %s: max difference %d\n", IntentName(ic.intent), worst);
  }
  // The light inks are the profile's own: pale cyan lays light cyan alone.
  auto job = OpenJob(six, RenderingIntent::Relative, DeviceInks::CmykLight);
  ASSERT_TRUE(job);
  std::string error;
  const RowConverter *c = job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "t", &error);
  ASSERT_TRUE(c) << error;
  // The channels come in the order C, M, Y, K, light cyan, light magenta, so index 0 is the dark
  // cyan that must stay empty and index 4 the light one that must not.
  const uint8_t pale[3] = {200, 240, 250};
  uint8_t inks[6] = {};
  c->ConvertRows(pale, 0, inks, 0, 1, 1);
  EXPECT_EQ(inks[0], 0);
  EXPECT_GT(inks[4], 0);
  cmsCloseProfile(out);
  cmsCloseProfile(srgb);
  // The number of channels follows the profile and not the planes: the same light-ink planes with
  // a CMYK profile give a four-channel job.
  auto cmyk = OpenJob(kDefaultCmyk, RenderingIntent::Relative, DeviceInks::CmykLight);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->DeviceModel(), ColorModel::Cmyk);
}

TEST_F(ColourTest, GivenInputProfileAppliesToItsColourSpaceOnly) {
  ColourOptions options;
  options.outputProfile = kDefaultCmyk;
  options.inputProfile = kPsCmyk; // CMYK pages are converted from it
  std::string error;
  auto job = ColourJob::Open(options, DeviceInks::Cmyk, &error);
  ASSERT_TRUE(job) << error;
  // The given input profile is CMYK, so only CMYK pages use it, and they no longer pass through
  // untouched. RGB pages keep the built-in sRGB, which is why the default and the named sRGB
  // requests return the same converter.
  const RowConverter *k = job->ConverterFor(ColorModel::Cmyk, InputSpace::Default, {}, "k", &error);
  const RowConverter *rgb =
      job->ConverterFor(ColorModel::Rgb, InputSpace::Default, {}, "r", &error);
  const RowConverter *srgb = job->ConverterFor(ColorModel::Rgb, InputSpace::Srgb, {}, "s", &error);
  ASSERT_TRUE(k && rgb && srgb) << error;
  EXPECT_FALSE(k->PassesThrough());
  EXPECT_EQ(rgb, srgb);
  // The device link of a CMYK profile with another is no identity.
  const uint8_t in[4] = {0, 0, 0, 255};
  uint8_t out[4] = {};
  k->ConvertRows(in, 0, out, 0, 1, 1);
  EXPECT_NE(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));
}

// A job with black ink alone works on one channel a pixel. The round trip is checked on lightness
// only, over 18 greys in steps of 15, within 1.5 units of L*.
TEST_F(ColourTest, BlackJobsTakeAGrayPrinterProfile) {
  const std::string gray = GrayPrinterProfile();
  auto job = OpenJob(gray, RenderingIntent::Relative, DeviceInks::Black);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->DeviceModel(), ColorModel::Gray);
  std::vector<uint8_t> ramp;
  for (int v = 0; v <= 255; v += 15)
    ramp.insert(ramp.end(),
                {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
  const std::vector<cmsCIELab> before = LabOf(ramp), after = LabOf(ThroughProfile(*job, ramp));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i].L, before[i].L, 1.5) << i;
}

// Every bad profile is refused when the job opens, with the file and why.
TEST_F(ColourTest, BadProfilesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = FileBytes(kDefaultCmyk);
  // The slices and patched bytes below count on a file of at least this size, and an unreadable
  // profile would come back empty.
  ASSERT_GT(good.size(), 4096u);
  WriteBytes(P("truncated.icc"), std::vector<uint8_t>(good.begin(), good.begin() + 4096));
  // An ICC header takes 128 bytes, so 100 cannot hold one. The 4096 bytes above keep the header
  // whole, and that file is refused for the length the header declares instead.
  WriteBytes(P("header-only.icc"), std::vector<uint8_t>(good.begin(), good.begin() + 100));
  WriteBytes(P("empty.icc"), {});
  const std::string text = "This is not a profile at all, only some words in a file.\n";
  std::vector<uint8_t> words;
  // The sentence has 57 characters, and ten copies make 570, longer than a header. The file is
  // then refused for its absent signature and not for being too short.
  for (int i = 0; i < 10; ++i)
    words.insert(words.end(), text.begin(), text.end());
  WriteBytes(P("words.icc"), words);
  std::vector<uint8_t> badTag = good;
  // After the 128-byte header come four bytes for the number of tags, so the first entry starts at
  // 132 with its signature, and its offset follows at 136. Numbers are big-endian, so 0x7f in the
  // first byte puts the offset beyond two thousand million.
  badTag[132 + 4] = 0x7f; // first tag's offset far past the end
  WriteBytes(P("bad-tag.icc"), badTag);
  std::vector<uint8_t> version5 = good;
  // Byte 8 of the header is the major version. The rest of the file is unchanged, so the version
  // is the one reason left to refuse it.
  version5[8] = 5;
  WriteBytes(P("version5.icc"), version5);
  // The built-in sRGB profile is saved as a printer profile, so it gets past the check of the
  // class and is refused for its colour space.
  const std::string rgbPrinter =
      SaveProfile("rgb-printer.icc", cmsCreate_sRGBProfile(), cmsSigOutputClass);
  // Opening a pipe for reading waits until somebody writes to it. With no writer here, the test
  // would hang if the file's type were not checked without such a wait.
  ASSERT_EQ(mkfifo(P("fifo.icc").c_str(), 0600), 0);
  const std::string gray = GrayPrinterProfile();
  const std::string link =
      SaveProfile("lab.icc", cmsCreateLab4Profile(nullptr), cmsSigAbstractClass);
  const std::string six = SixColourProfile();
  // A CMYK profile whose header claims six colours: its tables give four.
  std::vector<uint8_t> liar = good;
  // Bytes 16 to 19 of the header name the colour space. With six colours claimed, the profile gets
  // past the check against the light-ink planes, and the refusal comes only when a transform is
  // made from its four-channel tables.
  std::copy_n("6CLR", 4, liar.begin() + 16);
  WriteBytes(P("liar.icc"), liar);

  // The expected reason is a part of the message, so wording around it may change. The same
  // profile can appear with different planes, as the six-colour one does, because the reason
  // depends on both.
  struct Case {
    std::string path;
    DeviceInks inks;
    const char *why;
  };
  const Case cases[] = {
      {P("missing.icc"), DeviceInks::Cmyk, "cannot open"},
      {P("truncated.icc"), DeviceInks::Cmyk, "truncated ICC profile (the header declares"},
      {P("header-only.icc"), DeviceInks::Cmyk, "shorter than a profile header"},
      {P("empty.icc"), DeviceInks::Cmyk, "empty, not an ICC profile"},
      {P("words.icc"), DeviceInks::Cmyk, "not an ICC profile (no 'acsp' signature"},
      {P("bad-tag.icc"), DeviceInks::Cmyk, "lies past its end"},
      {P("version5.icc"), DeviceInks::Cmyk, "ICC version 5 is not supported"},
      {dir_.string(), DeviceInks::Cmyk, "not a regular file"},
      {P("fifo.icc"), DeviceInks::Cmyk, "not a regular file"},
      {kSrgbDisplay, DeviceInks::Cmyk, "a display profile (class 'mntr'), not a printer profile"},
      {link, DeviceInks::Cmyk, "an abstract profile (class 'abst'), not a printer profile"},
      {rgbPrinter, DeviceInks::Cmyk, "a RGB printer profile; this job's planes take CMYK inks"},
      {gray, DeviceInks::Cmyk, "a gray printer profile; this job's planes take CMYK inks"},
      {kDefaultCmyk, DeviceInks::Black,
       "a CMYK printer profile; this job's planes take black ink alone"},
      {six, DeviceInks::Cmyk,
       "a 6-colour printer profile (CMYK, light cyan, light magenta); "
       "this job's planes have no light inks (a CMYK printer profile)"},
      {six, DeviceInks::Black,
       "a 6-colour printer profile; this job's planes take black ink alone"},
      {P("liar.icc"), DeviceInks::CmykLight,
       "cannot make a perceptual transform from the built-in input profile"},
      {gray, DeviceInks::CmykLight,
       "a gray printer profile; this job's planes take CMYK inks and light cyan, light magenta "
       "(a CMYK or 6-colour printer profile)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The intent is left at its default, and the message expected for liar.icc names it as
    // perceptual, so a change of that default would show in this table.
    ColourOptions options;
    options.outputProfile = c.path;
    std::string error;
    EXPECT_FALSE(ColourJob::Open(options, c.inks, &error));
    // Searching backwards from position 0 finds the text only at the very start, so this checks
    // that the message begins with the file's path. The line break check below keeps each refusal
    // to a single line of output.
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // A bad input profile, likewise; a good one of another class.
  ColourOptions options;
  // The printer profile is good in this part, so the refusal can only come from the input profile.
  // The abstract one is a valid file and is refused for its class alone.
  options.outputProfile = kDefaultCmyk;
  options.inputProfile = P("words.icc");
  std::string error;
  EXPECT_FALSE(ColourJob::Open(options, DeviceInks::Cmyk, &error));
  EXPECT_EQ(error.rfind(P("words.icc") + ": not an ICC profile", 0), 0u) << error;
  options.inputProfile = link;
  EXPECT_FALSE(ColourJob::Open(options, DeviceInks::Cmyk, &error));
  EXPECT_NE(error.find("not an input colour profile"), std::string::npos) << error;
}

TEST_F(ColourTest, BadEmbeddedProfilesAreRefusedNamingTheImage) {
  // The job itself opens well here. An embedded profile is known only once its image is met, so
  // its faults have to come up when the converter is asked for, and the message starts with the
  // image's name instead of a profile's path.
  auto job = OpenJob(kDefaultCmyk, RenderingIntent::Perceptual);
  ASSERT_TRUE(job);
  const std::vector<uint8_t> cmyk = FileBytes(kPsCmyk);
  // The 300 equal bytes are more than a header's length, so they fail on the signature. The cut
  // profile below keeps a valid header that declares more than its 1000 bytes.
  const std::vector<uint8_t> junk(300, 7);
  const std::vector<uint8_t> cut(cmyk.begin(), cmyk.begin() + 1000);
  // A colour space word that is no signature (lcms2 would return it as an
  // enum that cannot hold it).
  std::vector<uint8_t> oddSpace = cmyk;
  // This is the first letter of the colour space signature, and 0xB1 is outside ASCII, so the word
  // cannot name any colour space.
  oddSpace[16] = 0xB1;
  struct Case {
    std::vector<uint8_t> bytes;
    ColorModel model;
    const char *why;
  };
  // The first case is a sound profile on the wrong kind of image: its four channels cannot
  // describe RGB samples. The others have faults in the bytes themselves.
  const Case cases[] = {
      {cmyk, ColorModel::Rgb, "its embedded profile is CMYK, the image is RGB"},
      {junk, ColorModel::Rgb, "its embedded profile: not an ICC profile"},
      {cut, ColorModel::Cmyk, "its embedded profile: truncated ICC profile"},
      {oddSpace, ColorModel::Cmyk, "its colour space is not a signature"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(job->ConverterFor(c.model, InputSpace::Default, c.bytes, "page.tif", &error));
    EXPECT_EQ(error.rfind("page.tif: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST_F(ColourTest, EmbeddedProfilesAreReadFromPngAndTiff) {
  const std::vector<uint8_t> adobe = FileBytes(kAdobeRgb);
  const std::string png = P("embedded.png"), tif = P("embedded.tif"), plain = P("plain.png");
  // The two PNG files are written by the same code and differ only in the profile chunk, so the
  // plain one shows that a reader reports no profile where there is none.
  for (const std::string &path : {png, plain}) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    png_init_io(w, f);
    png_set_IHDR(w, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile has to be set before png_write_info, which writes out the chunks that come ahead
    // of the pixels.
    if (path == png)
      png_set_iCCP(w, info, "Adobe", PNG_COMPRESSION_TYPE_BASE, adobe.data(),
                   static_cast<png_uint_32>(adobe.size()));
    png_write_info(w, info);
    uint8_t row[6] = {10, 200, 30, 255, 255, 255};
    png_write_row(w, row);
    png_write_end(w, info);
    png_destroy_write_struct(&w, &info);
    std::fclose(f);
  }
  TIFF *t = TIFFOpen(tif.c_str(), "w");
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // TIFFSetField takes a variable argument list, so the compiler converts nothing for it: the
  // length must be passed as exactly 32 bits, followed by the pointer.
  TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(adobe.size()), adobe.data());
  uint8_t row[6] = {10, 200, 30, 255, 255, 255};
  TIFFWriteScanline(t, row, 0, 0);
  // Closing writes the directory with the tags, so the file can only be read from here on.
  TIFFClose(t);

  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {png, adobe}, {tif, adobe}, {plain, {}}};
  for (const auto &[path, expected] : cases) {
    std::string error;
    // The profile is read from the image's information without asking for any rows. The bytes must
    // match the embedded file exactly, since they are also what a converter is made from.
    const auto reader = OpenImage(path, kMaxImageSide, kMaxImageSide, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Info().iccProfile, expected) << path;
  }
}

// Packs one row of levels as a plane stores them, with the first pixel in the highest bits of a
// byte. The pixel size must divide 8, so that no pixel crosses into the next byte, and a level
// must fit into that many bits.
PlaneRaster Plane(char ink, int levelCount, int bits, std::vector<int> levels) {
  PlaneRaster p;
  p.width = static_cast<int>(levels.size());
  p.height = 1;
  p.ink = ink;
  p.levelCount = levelCount;
  p.bitsPerPixel = bits;
  p.stride = RowStride(p.width, bits);
  p.bytes.assign(p.stride, 0);
  for (int x = 0; x < p.width; ++x) {
    // At two bits, pixel 0 is shifted by 6 and pixel 3 by 0. Pixel 5 starts at bit 10, which is
    // byte 1 with a shift of 8 - 2 - 2 = 4. The bits are joined with OR, so the row has to start
    // as zeros.
    const int shift = 8 - bits - (x * bits) % 8;
    p.bytes[static_cast<size_t>(x * bits / 8)] |= static_cast<uint8_t>(levels[x] << shift);
  }
  return p;
}

TEST(DeviceRowOf, PlanesBecomeTheInkAmountsTheyLayDown) {
  // Pixels: nothing, full C, half M (level 1 of 2), light c full, R full,
  // G full with K full.
  std::vector<PlaneRaster> planes = {
      Plane('C', 3, 2, {0, 2, 0, 0, 0, 0}), Plane('M', 3, 2, {0, 0, 1, 0, 0, 0}),
      Plane('Y', 3, 2, {0, 0, 0, 0, 0, 0}), Plane('K', 3, 2, {0, 0, 0, 0, 0, 2}),
      Plane('c', 3, 2, {0, 0, 0, 2, 0, 0}), Plane('m', 3, 2, {0, 0, 0, 0, 0, 0}),
      Plane('R', 3, 2, {0, 0, 0, 0, 2, 0}), Plane('G', 3, 2, {0, 0, 0, 0, 0, 2})};
  // Three levels mean that level 2 is full ink, 255, and level 1 is half, 127 after rounding down.
  // Red lays magenta and yellow, green lays cyan and yellow, and light cyan counts in the cyan
  // channel at its density.
  std::vector<uint8_t> out(6 * 4);
  DeviceRowOf(planes, 0, DeviceInks::Cmyk, out.data());
  const std::vector<uint8_t> expected = {
      0, 0, 0, 0, 255, 0,   0, 0,   0, 127, 0,  0, kLightInkDensity,
      0, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255};
  EXPECT_EQ(out, expected);
  // With a six-colour profile the light inks are channels of their own.
  std::vector<uint8_t> six(6 * 6);
  // For the same planes, light cyan now moves to the fifth channel at its full 255 instead of
  // adding a reduced amount to cyan. The other pixels keep their values, with two zeros added.
  DeviceRowOf(planes, 0, DeviceInks::CmykLight, six.data());
  const std::vector<uint8_t> sixExpected = {0, 0,   0,   0, 0, 0, 255, 0, 0,   0,   0,   0,
                                            0, 127, 0,   0, 0, 0, 0,   0, 0,   0,   255, 0,
                                            0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 0,   0};
  EXPECT_EQ(six, sixExpected);
  // A black job gives gray, where 255 is bare paper and 0 is full ink. The last pixel is inked in
  // both planes and still gives 0, so the sum is held at full ink and does not wrap round.
  std::vector<PlaneRaster> black = {Plane('K', 2, 1, {0, 1, 1}), Plane('K', 2, 1, {0, 0, 1})};
  std::vector<uint8_t> gray(3);
  DeviceRowOf(black, 0, DeviceInks::Black, gray.data());
  EXPECT_EQ(gray, (std::vector<uint8_t>{255, 0, 0}));
}

} // namespace
} // namespace inkband::engine
