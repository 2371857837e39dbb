// The CUPS filter's own layer: raster header checks and row conversion, the
// mapping of job options and PPD choices onto JobOptions, the PPD's choices
// and labels against the module's plane table, and page recording.
#include <gtest/gtest.h>

#include <atomic>
#include <cups/cups.h>
#include <cups/raster.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "filter_options.h"
#include "host/job_options.h"
#include "raster_format.h"
#include "stream_output.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace {

using inkband::engine::ColorModel;
using inkband::filter::ConvertRow;
using inkband::filter::JobOptionsOf;
using inkband::filter::RasterFormat;
using inkband::filter::RasterFormatOf;
using inkband::filter::RasterLayout;
namespace host = inkband::host;
namespace engine = inkband::engine;
using inkband::filter::RenderSettingsOf;

// Builds a consistent chunked header that a test can then spoil in one field. The line length is
// rounded up to whole bytes, so 9 pixels of 1-bit K take 2 bytes. The colour space is cast to the
// enum, so pass only values libcups defines and set others as raw words afterwards.
cups_page_header2_t Header(unsigned space, unsigned bits, unsigned channels, unsigned width) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.cupsColorSpace = static_cast<cups_cspace_t>(space);
  h.cupsBitsPerColor = bits;
  h.cupsBitsPerPixel = bits * channels;
  h.cupsWidth = width;
  h.cupsHeight = 10;
  h.cupsBytesPerLine = (width * bits * channels + 7) / 8;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  return h;
}

TEST(RasterFormatOf, TakesTheFormatsCupsRendersForThePpd) {
  struct Case {
    unsigned space, bits, channels;
    RasterLayout layout;
    ColorModel model;
  } cases[] = {
      {CUPS_CSPACE_CMYK, 8, 4, RasterLayout::Cmyk8, ColorModel::Cmyk},
      {CUPS_CSPACE_K, 8, 1, RasterLayout::Black8, ColorModel::Gray},
      {CUPS_CSPACE_K, 1, 1, RasterLayout::Black1, ColorModel::Gray},
      {CUPS_CSPACE_W, 8, 1, RasterLayout::Gray8, ColorModel::Gray},
      {CUPS_CSPACE_SW, 8, 1, RasterLayout::Gray8, ColorModel::Gray},
      {CUPS_CSPACE_RGB, 8, 3, RasterLayout::Rgb8, ColorModel::Rgb},
      {CUPS_CSPACE_SRGB, 8, 3, RasterLayout::Rgb8, ColorModel::Rgb},
      {CUPS_CSPACE_ADOBERGB, 8, 3, RasterLayout::Rgb8, ColorModel::Rgb},
  };
  for (const Case &c : cases) {
    // The small widths test the rounding of 1-bit lines: 1 and 7 pixels take one byte, 9 take two.
    // 32767 is the widest line accepted; the next test shows 32768 refused.
    for (unsigned width : {1u, 7u, 9u, 4958u, 32767u}) {
      RasterFormat f;
      std::string error;
      ASSERT_TRUE(RasterFormatOf(Header(c.space, c.bits, c.channels, width), &f, &error))
          << c.space << "/" << c.bits << " " << width << ": " << error;
      EXPECT_EQ(f.layout, c.layout);
      EXPECT_EQ(f.model, c.model);
      EXPECT_EQ(f.width, static_cast<int>(width));
      EXPECT_EQ(f.bytesPerLine, (width * c.bits * c.channels + 7) / 8);
    }
  }
}

TEST(RasterFormatOf, RefusesWhatItCannotReadBeforeAnyLine) {
  struct Case {
    const char *what;
    cups_page_header2_t header;
  };
  // Each entry is meant to be wrong in one respect only, so that its refusal points to one check.
  // The later ones start from a header that is otherwise accepted and change a single field.
  std::vector<Case> cases;
  cases.push_back({"16-bit CMYK", Header(CUPS_CSPACE_CMYK, 16, 4, 100)});
  cases.push_back({"2-bit K", Header(CUPS_CSPACE_K, 2, 1, 100)});
  cases.push_back({"1-bit RGB", Header(CUPS_CSPACE_RGB, 1, 3, 100)});
  cases.push_back({"CIE Lab", Header(CUPS_CSPACE_CIELab, 8, 3, 100)});
  cases.push_back({"zero width", Header(CUPS_CSPACE_K, 8, 1, 0)});
  // One bit per pixel keeps this line at 4096 bytes, which leaves the width as the only thing out
  // of range.
  cases.push_back({"wider than 16 bits", Header(CUPS_CSPACE_K, 1, 1, 32768)});
  Case banded{"banded CMYK", Header(CUPS_CSPACE_CMYK, 8, 4, 100)};
  banded.header.cupsColorOrder = CUPS_ORDER_BANDED;
  cases.push_back(banded);
  Case shortLine{"short line", Header(CUPS_CSPACE_RGB, 8, 3, 100)};
  // A line of 100 RGB pixels needs 300 bytes, so this is one byte too few.
  shortLine.header.cupsBytesPerLine = 299;
  cases.push_back(shortLine);
  Case longLine{"long line", Header(CUPS_CSPACE_K, 1, 1, 100)};
  // A line of 100 one-bit pixels needs 13 bytes; a length this large must be refused here, before
  // a caller could size a buffer by it.
  longLine.header.cupsBytesPerLine = 1 << 30;
  cases.push_back(longLine);
  Case depth{"bits per pixel", Header(CUPS_CSPACE_CMYK, 8, 4, 100)};
  // Four channels of 8 bits need 32 bits a pixel, so the two depth fields contradict each other.
  depth.header.cupsBitsPerPixel = 24;
  cases.push_back(depth);
  Case noLines{"zero height", Header(CUPS_CSPACE_W, 8, 1, 100)};
  noLines.header.cupsHeight = 0;
  cases.push_back(noLines);
  // Words no enum value of libcups names, set as the raw words a raster
  // carries (the filter must read them without ever holding such an enum).
  for (const uint32_t space : {64u, 200u, 0xFFFFFFFFu}) {
    Case c{"colour space out of range", Header(CUPS_CSPACE_K, 8, 1, 100)};
    // The word is copied as bytes because casting a value outside the enum's range would be
    // undefined behaviour in the test itself.
    std::memcpy(&c.header.cupsColorSpace, &space, sizeof space);
    cases.push_back(c);
  }
  for (const uint32_t order : {4u, 99u, 0xFFFFFFFFu}) {
    Case c{"colour order out of range", Header(CUPS_CSPACE_K, 8, 1, 100)};
    std::memcpy(&c.header.cupsColorOrder, &order, sizeof order);
    cases.push_back(c);
  }
  for (const Case &c : cases) {
    RasterFormat f;
    std::string error;
    EXPECT_FALSE(RasterFormatOf(c.header, &f, &error)) << c.what;
    // A refusal has to come with a text, since the caller has nothing else to tell the user.
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A single-colour raster reads the same in any colour order.
  Case banded1{"banded K", Header(CUPS_CSPACE_K, 8, 1, 100)};
  // The same order is refused for CMYK above; with one channel there is nothing to interleave, so
  // it must pass here.
  banded1.header.cupsColorOrder = CUPS_ORDER_BANDED;
  RasterFormat f;
  std::string error;
  EXPECT_TRUE(RasterFormatOf(banded1.header, &f, &error)) << error;
}

TEST(ConvertRow, GivesLightValuesForGrayAndInkAmountsForCmyk) {
  std::string error;
  RasterFormat f;

  ASSERT_TRUE(RasterFormatOf(Header(CUPS_CSPACE_K, 8, 1, 4), &f, &error));
  // K counts ink and the output counts light, so each value becomes 255 minus itself: 128 gives
  // 127.
  const uint8_t k8[] = {0, 1, 128, 255};
  uint8_t out[16] = {};
  ConvertRow(f, k8, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{255, 254, 127, 0}));

  // 1-bit K, 11 pixels: 1 is ink (black), the pad bits of the last byte unread.
  ASSERT_TRUE(RasterFormatOf(Header(CUPS_CSPACE_K, 1, 1, 11), &f, &error));
  // The first byte, 10100101, gives 0, 255, 0, 255, 255, 0, 255, 0. Of the second, 01011111, only
  // the leading 010 belongs to the line and gives 255, 0, 255; its five low bits are padding.
  const uint8_t k1[] = {0xA5, 0x5F};
  ConvertRow(f, k1, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 11),
            (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 255, 0, 255, 0, 255}));

  ASSERT_TRUE(RasterFormatOf(Header(CUPS_CSPACE_W, 8, 1, 3), &f, &error));
  // W already counts light, so unlike K it is copied without inversion.
  const uint8_t w8[] = {0, 77, 255};
  ConvertRow(f, w8, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 77, 255}));

  ASSERT_TRUE(RasterFormatOf(Header(CUPS_CSPACE_SRGB, 8, 3, 2), &f, &error));
  const uint8_t rgb[] = {1, 2, 3, 250, 251, 252};
  ConvertRow(f, rgb, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>(rgb, rgb + 6)));

  ASSERT_TRUE(RasterFormatOf(Header(CUPS_CSPACE_CMYK, 8, 4, 2), &f, &error));
  // CMYK stays as ink amounts, so 255 still means full ink here while it means white in a grey or
  // RGB row.
  const uint8_t cmyk[] = {0, 10, 20, 30, 255, 0, 0, 255};
  ConvertRow(f, cmyk, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>(cmyk, cmyk + 8)));
}

// Job options as the filter would receive them in argv[5].
struct Parsed {
  bool ok = false;
  host::JobOptions job;
  std::string error;
};

// A null PPD leaves only the built-in defaults to fill what the option text does not set. The
// option array is freed before returning, and the result and message are handed back together so a
// test can print the reason.
Parsed Parse(const char *optionText, const char *ppd = nullptr) {
  cups_option_t *options = nullptr;
  const int n = cupsParseOptions(optionText, 0, &options);
  Parsed p;
  p.ok = JobOptionsOf({n, options, ppd}, &p.job, &p.error);
  cupsFreeOptions(n, options);
  return p;
}

void ExpectDefaults(const host::JobOptions &o) {
  EXPECT_EQ(o.mode, 239);
  EXPECT_EQ(o.mediaCode, 0);
  EXPECT_EQ(o.qualityCode, 10);
  EXPECT_FALSE(o.altPlanes);
  EXPECT_FALSE(o.fourPlane);
  EXPECT_EQ(o.bandHeight, 16);
  EXPECT_EQ(o.protocol, host::Protocol::First);
  EXPECT_EQ(o.feedMode, 0);
}

// The defaults exist twice, in the code and in the PPD's default lines. Holding both to the same
// values means a change to one without the other fails here.
TEST(JobOptionsOf, DefaultsAreThoseOfThePpd) {
  const Parsed bare = Parse("");
  ASSERT_TRUE(bare.ok) << bare.error;
  ExpectDefaults(bare.job);
  const Parsed ppd = Parse("", INKBAND_PPD_PATH);
  ASSERT_TRUE(ppd.ok) << ppd.error;
  ExpectDefaults(ppd.job);
}

TEST(JobOptionsOf, JobOptionsSetEveryJobParamsWord) {
  for (const char *ppd : {static_cast<const char *>(nullptr), INKBAND_PPD_PATH}) {
    // No value here equals its default, so an option that was ignored would show. The PPD choice
    // names differ from the fields they fill: Reduced sets altPlanes and FormFeed selects
    // Protocol::Second.
    const Parsed p = Parse("InkbandMode=240 InkbandMedia=26 InkbandQuality=5 "
                           "InkbandPlaneSet=Reduced InkbandFourPlane=True InkbandBandHeight=8 "
                           "InkbandPageEnd=FormFeed InkbandFeed=2 ColorModel=Black",
                           ppd);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.job.mode, 240);
    EXPECT_EQ(p.job.mediaCode, 26);
    EXPECT_EQ(p.job.qualityCode, 5);
    EXPECT_TRUE(p.job.altPlanes);
    EXPECT_TRUE(p.job.fourPlane);
    EXPECT_EQ(p.job.bandHeight, 8);
    EXPECT_EQ(p.job.protocol, host::Protocol::Second);
    EXPECT_EQ(p.job.feedMode, 2);
    // The second half follows the values into the module's parameter block, where some change
    // form: a band height of 8 becomes band code 300, Protocol::Second becomes 1 and the two
    // switches become 1.
    const JobParams params = host::ParamsOf(p.job);
    EXPECT_EQ(params.mediaCode, 26);
    EXPECT_EQ(params.qualityCode, 5);
    EXPECT_EQ(params.altPlaneSet, 1);
    EXPECT_EQ(params.bandCode, 300);
    EXPECT_EQ(params.protocol, 1);
    EXPECT_EQ(params.fourPlaneOverride, 1);
    EXPECT_EQ(params.feedMode, 2);
  }
  // Codes the PPD does not list still reach the module, which maps them.
  const Parsed odd = Parse("InkbandMedia=-5 InkbandQuality=3 InkbandFeed=65535", INKBAND_PPD_PATH);
  ASSERT_TRUE(odd.ok) << odd.error;
  // Negative media codes are allowed, and feed values run up to 65535; the next test has 40000
  // refused as a media code and -1 as a feed value.
  EXPECT_EQ(odd.job.mediaCode, -5);
  EXPECT_EQ(odd.job.qualityCode, 3);
  EXPECT_EQ(odd.job.feedMode, 65535);
}

TEST(JobOptionsOf, RefusesValuesItCannotRead) {
  for (const char *bad :
       {"InkbandMode=241", "InkbandMode=", "InkbandMedia=28x", "InkbandMedia=40000",
        "InkbandQuality=ten", "InkbandPlaneSet=2", "InkbandFourPlane=maybe", "InkbandBandHeight=12",
        "InkbandPageEnd=Eject", "InkbandFeed=-1"}) {
    // The rows cover values outside a fixed list, an empty value, trailing letters after a number,
    // and numbers outside their range. None may be replaced by a default without a word.
    const Parsed p = Parse(bad);
    EXPECT_FALSE(p.ok) << bad;
    EXPECT_NE(p.error.find("Inkband"), std::string::npos) << bad << ": " << p.error;
  }
  // A PPD that was named but cannot be opened fails the job, unlike a null PPD, which means there
  // is none.
  const Parsed missing = Parse("", "/nonexistent/inkband.ppd");
  EXPECT_FALSE(missing.ok);
}

TEST(RenderSettingsOf, ThreadsAndHalftoneFromTheJobOrThePpd) {
  // The threads and method columns count only where ok is true; the refused rows fill them with
  // placeholders that are not compared.
  struct Case {
    const char *options;
    bool ok;
    int threads;
    engine::HalftoneMethod method;
  };
  // Zero threads is the result for auto and for an unset option, yet a job that writes 0 itself is
  // refused, as is 300.
  const Case cases[] = {
      {"", true, 0, engine::HalftoneMethod::RasterDiffusion},
      {"InkbandHalftone=BandedDiffusion", true, 0, engine::HalftoneMethod::BandedDiffusion},
      {"InkbandThreads=4 InkbandHalftone=BlueNoise", true, 4, engine::HalftoneMethod::BlueNoise},
      {"InkbandThreads=auto InkbandHalftone=ErrorDiffusion", true, 0,
       engine::HalftoneMethod::ErrorDiffusion},
      {"InkbandThreads=0", false, 0, {}},
      {"InkbandThreads=300", false, 0, {}},
      {"InkbandHalftone=Dither", false, 0, {}},
  };
  for (const char *ppd : {static_cast<const char *>(nullptr), INKBAND_PPD_PATH})
    for (const Case &c : cases) {
      SCOPED_TRACE(c.options);
      cups_option_t *options = nullptr;
      const int n = cupsParseOptions(c.options, 0, &options);
      engine::RenderSettings settings;
      std::string error;
      const bool ok = RenderSettingsOf({n, options, ppd}, &settings, &error);
      // The options are freed before the assertion because a failed ASSERT leaves the test at
      // once.
      cupsFreeOptions(n, options);
      ASSERT_EQ(ok, c.ok) << error;
      if (ok) {
        EXPECT_EQ(settings.threads, c.threads);
        EXPECT_EQ(settings.method, c.method);
      } else {
        EXPECT_NE(error.find("Inkband"), std::string::npos) << error;
      }
    }
}

// The PPD's media and quality choices, and what its labels promise.
class PpdChoices : public ::testing::Test {
protected:
  void SetUp() override {
    ppd_ = ppdOpenFile(INKBAND_PPD_PATH);
    // A fatal failure here makes the test framework skip the test body, so the helpers can use
    // ppd_ without checking it.
    ASSERT_NE(ppd_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, so the pointer may still be null.
    if (ppd_)
      ppdClose(ppd_);
  }
  std::vector<std::pair<std::string, std::string>> Choices(const char *option) {
    std::vector<std::pair<std::string, std::string>> out;
    // An option the PPD lacks gives an empty list and no error. A loop over that list would check
    // nothing, which is why the constraints test fixes the list sizes first.
    const ppd_option_t *o = ppdFindOption(ppd_, option);
    for (int i = 0; o && i < o->num_choices; ++i)
      out.emplace_back(o->choices[i].choice, o->choices[i].text);
    return out;
  }
  bool Conflicts(const std::string &mode, const std::string &media, const std::string &quality) {
    // The marks stay in the shared PPD between calls, so they are reset first; otherwise the
    // choices of the previous combination could still cause a conflict.
    ppdMarkDefaults(ppd_);
    ppdMarkOption(ppd_, "InkbandMode", mode.c_str());
    ppdMarkOption(ppd_, "InkbandMedia", media.c_str());
    ppdMarkOption(ppd_, "InkbandQuality", quality.c_str());
    return ppdConflicts(ppd_) > 0;
  }
  ppd_file_t *ppd_ = nullptr;
};

struct Yield {
  int inks = 0;
  // A set is used because planes can differ in level count and many share one: a layout mixing 6
  // and 16 levels holds just those two numbers, which compares directly with a label's 6+16.
  std::set<int> levels;
  int bits = 0;
  bool operator==(const Yield &) const = default;
};

// Asks the host for the layout of one mode, media and quality. False means there is no
// configuration, and the result is then left untouched. Levels are added to what is already there,
// so pass a fresh Yield for each call.
bool YieldOf(int mode, int media, int quality, Yield *y) {
  host::JobOptions o;
  o.mode = static_cast<uint16_t>(mode);
  o.mediaCode = static_cast<int16_t>(media);
  o.qualityCode = static_cast<int16_t>(quality);
  inkband::engine::PlaneLayout layout;
  std::string error;
  if (!host::LayoutOf(o, &layout, &error))
    return false;
  y->inks = layout.PlaneCount();
  y->bits = layout.bitsPerPixel;
  for (const auto &p : layout.planes)
    y->levels.insert(p.levelCount);
  return true;
}

TEST_F(PpdChoices, ConstraintsForbidExactlyThePairsWithoutConfiguration) {
  const auto media = Choices("InkbandMedia");
  const auto quality = Choices("InkbandQuality");
  // The counts are fixed so that an option renamed or dropped from the PPD cannot empty the loops
  // below.
  ASSERT_EQ(media.size(), 15u);
  ASSERT_EQ(quality.size(), 5u);
  int offered = 0;
  for (int mode : {239, 240})
    for (const auto &[m, mText] : media)
      for (const auto &[q, qText] : quality) {
        Yield y;
        const bool exists = YieldOf(mode, std::stoi(m), std::stoi(q), &y);
        // The check works both ways: a missing constraint would offer a pair the module cannot
        // print, and a needless one would hide a pair it can.
        EXPECT_EQ(Conflicts(std::to_string(mode), m, q), !exists)
            << "mode " << mode << ", media " << m << ", quality " << q;
        offered += exists;
      }
  // Out of 2 x 15 x 5 = 150 combinations 66 are usable. The fixed total catches a change in the
  // module's table that the PPD was changed along with.
  EXPECT_EQ(offered, 34 + 32);
}

// "6+16" -> {6, 16}; "4-6" -> {4, 6}; "1 or 4" -> {1, 4}; "7" -> {7}.
std::vector<int> Numbers(std::string text) {
  // Everything but digits becomes a blank, a minus sign included, so this suits ranges and lists
  // of positive numbers only. The cast is needed because isdigit is undefined for negative char
  // values.
  for (char &c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      c = ' ';
  std::vector<int> out;
  std::istringstream in(text);
  for (int n; in >> n;)
    out.push_back(n);
  return out;
}

std::vector<std::string> Split(const std::string &text, const std::string &separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The separator must not be empty, since find would then match at the same place forever. Text
  // without a separator comes back as one part, and n separators give n + 1 parts, some perhaps
  // empty.
  for (size_t at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

TEST_F(PpdChoices, LabelsStateWhatEachChoiceYieldsInMode239) {
  // "26 - q0 7 inks 6+16 lv 4-bit, q5 6 inks 6+16 lv 4-bit, q10 6 inks 6 lv 4-bit"
  for (const auto &[m, text] : Choices("InkbandMedia")) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The next loop relies on it when it skips the code and the three characters after it.
    ASSERT_EQ(text.rfind(m + " - ", 0), 0u) << text;
    std::set<int> labelled;
    for (const std::string &group : Split(text.substr(m.size() + 3), ", ")) {
      std::istringstream words(group);
      std::vector<int> qualities;
      std::string word;
      // The loop ends on the first word that is not a quality, which is left in word and is the
      // ink count. For q0 7 inks it collects 0 and stops with 7.
      while (words >> word && word[0] == 'q')
        qualities.push_back(std::stoi(word.substr(1)));
      Yield want;
      want.inks = std::stoi(word);
      std::string inks, levels, lv, bits;
      words >> inks >> levels >> lv >> bits;
      ASSERT_EQ(inks, "inks") << text;
      ASSERT_EQ(lv, "lv") << text;
      // Both sides are sets, so 6+16 in a label matches whatever the order of the planes and
      // however many planes share a level count.
      for (int l : Numbers(levels))
        want.levels.insert(l);
      want.bits = Numbers(bits).at(0);
      ASSERT_FALSE(qualities.empty()) << text;
      for (int code : qualities) {
        labelled.insert(code);
        Yield got;
        ASSERT_TRUE(YieldOf(239, std::stoi(m), code, &got)) << text;
        EXPECT_EQ(got, want) << text << " (quality " << code << ")";
      }
    }
    for (const auto &[q, qText] : Choices("InkbandQuality")) {
      Yield y;
      // The groups above prove that what the label lists is right; this proves it is complete. A
      // quality the label leaves out must have no layout for this media.
      EXPECT_EQ(labelled.count(std::stoi(q)) == 1, YieldOf(239, std::stoi(m), std::stoi(q), &y))
          << text << " and quality " << q;
    }
  }
  // "Quality 15, 4-6 inks, 2-6 levels, 1 or 4-bit": the ranges over all media.
  for (const auto &[q, text] : Choices("InkbandQuality")) {
    const std::vector<std::string> parts = Split(text, ", ");
    ASSERT_EQ(parts.size(), 4u) << text;
    EXPECT_EQ(parts[0], "Quality " + q);
    std::set<int> inks, levels, bits;
    for (const auto &[m, mText] : Choices("InkbandMedia")) {
      Yield y;
      // Media without a layout at this quality add nothing to the ranges.
      if (!YieldOf(239, std::stoi(m), std::stoi(q), &y))
        continue;
      inks.insert(y.inks);
      levels.insert(y.levels.begin(), y.levels.end());
      bits.insert(y.bits);
    }
    ASSERT_FALSE(inks.empty()) << text;
    // A range is written as its lowest and highest value, or as one number when they are equal.
    // The set is sorted, so 4, 5 and 6 give 4 and 6, the numbers read from 4-6.
    auto ends = [](const std::set<int> &s) {
      return s.size() == 1 ? std::vector<int>{*s.begin()}
                           : std::vector<int>{*s.begin(), *s.rbegin()};
    };
    EXPECT_EQ(Numbers(parts[1]), ends(inks)) << text;
    EXPECT_EQ(Numbers(parts[2]), ends(levels)) << text;
    EXPECT_EQ(Numbers(parts[3]), ends(bits)) << text;
  }
}

TEST(StreamOutput, ReplaysThePageKeptSinceRecordingStarted) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  {
    // The inner scope destroys the output object before the file is closed, so it never holds a
    // descriptor that is no longer open.
    inkband::filter::StreamOutput out(fd);
    const std::vector<uint8_t> before = {1, 2, 3};
    // The pattern i * 7 alone would repeat every 256 bytes; adding i / 251 shifts it, so byte 256
    // is 1 where byte 0 is 0. A block replayed from the wrong offset would therefore differ.
    std::vector<uint8_t> page(200000);
    for (size_t i = 0; i < page.size(); ++i)
      page[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(out.Write(before));
    ASSERT_TRUE(out.StartRecording());
    // The page goes in as two writes of very different size, so the recording has to join several
    // calls in order.
    ASSERT_TRUE(out.Write(std::span(page).first(5)));
    ASSERT_TRUE(out.Write(std::span(page).subspan(5)));
    ASSERT_TRUE(out.Replay());
    // The second replay shows that replaying does not use up the recording. With the page's first
    // writing that makes the three copies expected below.
    ASSERT_TRUE(out.Replay());
    out.StopRecording();
    ASSERT_TRUE(out.Write(before));
    ASSERT_TRUE(out.Flush());

    std::vector<uint8_t> want = before;
    for (int copy = 0; copy < 3; ++copy)
      want.insert(want.end(), page.begin(), page.end());
    want.insert(want.end(), before.begin(), before.end());
    // The buffer has one byte to spare, so output that is too long changes the count returned by
    // read instead of going unnoticed.
    std::vector<uint8_t> got(want.size() + 1);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(read(fd, got.data(), got.size()), static_cast<ssize_t>(want.size()));
    got.resize(want.size());
    EXPECT_EQ(got, want);
  }
  std::fclose(file);
}

// A reader that stopped reading must not hold a cancelled job: the writes
// give up within three poll steps of the cancel, which comes as the
// filter's does, from a signal handler (here SIGALRM after 300 ms).
std::atomic<bool> g_testCancelled{false};

// The handler does no more than store to an atomic flag, because very little else may be done
// inside a signal handler.
void CancelOnAlarm(int) { g_testCancelled = true; }

TEST(StreamOutput, ACancelStopsAWriteBlockedOnItsReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The flag is global and stays set after a run, so it is cleared in case the test is repeated in
  // the same process.
  g_testCancelled = false;
  struct sigaction alarm {
  }, previous{};
  alarm.sa_handler = CancelOnAlarm;
  sigemptyset(&alarm.sa_mask);
  // The handler must be in place before the timer starts, since the default action of SIGALRM ends
  // the process.
  ASSERT_EQ(sigaction(SIGALRM, &alarm, &previous), 0);
  itimerval in300ms{};
  // The interval field stays zero, so the alarm fires once.
  in300ms.it_value.tv_usec = 300 * 1000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &in300ms, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  {
    inkband::filter::StreamOutput out(fds[1], &g_testCancelled);
    const std::vector<uint8_t> bytes(1 << 20, 0x5A); // far more than a pipe holds
    // Nobody reads from the pipe, so the write stalls once the pipe is full and only the cancel
    // can end it.
    ok = out.Write(bytes) && out.Flush();
    EXPECT_NE(out.Error().find("Operation canceled"), std::string::npos) << out.Error();
  }
  // The time is taken after the inner scope, so it includes the object's destructor, which must
  // not block on the full pipe either.
  const auto waited = std::chrono::steady_clock::now() - start;
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_LT(waited, std::chrono::seconds(1));
  // The reading end stays open until here; closed earlier, the write would fail with a broken pipe
  // and not because of the cancel.
  close(fds[0]);
  close(fds[1]);
}

// A cancelled job still ends its page, so what it writes after the cancel
// must reach a reader that goes on reading, whole: a cut command would leave
// the printer a stream it cannot parse.
TEST(StreamOutput, AfterACancelEveryByteStillReachesAReaderThatReads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The flag is set before the first byte, so the whole megabyte is written in the cancelled
  // state.
  const std::atomic<bool> cancelled{true};
  std::vector<uint8_t> received;
  std::thread reader([&] {
    uint8_t block[4096];
    // The loop ends when read returns 0, which happens once the writing end is closed and the pipe
    // is empty.
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;) {
      received.insert(received.end(), block, block + n);
      usleep(100); // slower than the writer, never stopped
    }
  });
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  bool ok = false;
  {
    inkband::filter::StreamOutput out(fds[1], &cancelled);
    ok = out.Write(bytes) && out.Flush();
    EXPECT_TRUE(out.Error().empty()) << out.Error();
  }
  // Closing the writing end has to come before the join, or the reader would wait for more bytes
  // and never return. The received bytes are compared only after the join, when the thread no
  // longer touches them.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(received == bytes);
}

} // namespace

#pragma GCC diagnostic pop
