// The configuration contract hosts read: what it says about every job must
// be what the module then does with that job.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "inkband/inkband_config.h"
#include "support/instance_access.h"
#include "support/test_host.h"

namespace inkband::test {
namespace {

InkbandJobSelection Selection(uint16_t mode, int mediaClass, int planeSet, int qualityClass) {
  InkbandJobSelection s{};
  s.mode = mode;
  s.mediaCode = InkbandMediaCodeOf(mediaClass);
  s.qualityCode = InkbandQualityCodeOf(qualityClass);
  s.planeSet = static_cast<uint8_t>(planeSet);
  return s;
}

JobSettings SettingsOf(const InkbandJobSelection &s) {
  JobSettings j;
  j.mediaCode = s.mediaCode;
  j.qualityCode = s.qualityCode;
  j.altPlaneSet = s.planeSet;
  j.fourPlaneOverride = s.fourPlaneOverride;
  return j;
}

// Every selection, with and without the four-plane override: the contract
// says "empty" exactly when the module's job setup refuses, names the planes,
// bit depth and codings the module then set up, and a line of noise as wide
// as widestLine on every plane is accepted.
TEST(ConfigContract, AgreesWithTheModuleOnEveryConfiguration) {
  std::mt19937 random(7);
  int counts[10] = {};
  for (uint16_t mode : {uint16_t{239}, uint16_t{240}})
    for (int media = 0; media < INKBAND_MEDIA_CLASS_COUNT; ++media)
      for (int set = 0; set < 2; ++set)
        for (int quality = 0; quality < INKBAND_QUALITY_CLASS_COUNT; ++quality)
          for (uint8_t fourPlane : {uint8_t{0}, uint8_t{1}}) {
            InkbandJobSelection s = Selection(mode, media, set, quality);
            s.fourPlaneOverride = fourPlane;
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " media class " << media << " set " << set
                         << " quality class " << quality << " override " << int{fourPlane});
            InkbandJobConfig config;
            const bool known = InkbandConfigOf(&s, &config) == 0;
            TestHost host(MakeJobParams(SettingsOf(s)), mode);
            ASSERT_EQ(known, host.ready());
            if (fourPlane == 0)
              counts[known ? config.planeCount : 0]++;
            if (!known)
              continue;
            EXPECT_EQ(config.mediaClass, media);
            EXPECT_EQ(config.qualityClass, quality);
            const OutputInstance &instance = *InstanceOf(*host.slot());
            ASSERT_EQ(config.planeCount, instance.planeCount);
            EXPECT_EQ(config.bitsPerPixel, instance.bitsPerPixel);
            for (int p = 0; p < config.planeCount; ++p) {
              EXPECT_EQ(config.planes[p].bitsPerPixel, instance.bitsPerPixel) << "plane " << p;
              EXPECT_EQ(config.planes[p].coding, static_cast<int>(instance.planeType[p]))
                  << "plane " << p;
            }
            ASSERT_EQ(host.StartPage(), INKBAND_STATUS_OK);
            HostLine line;
            const size_t bytes =
                (static_cast<size_t>(config.widestLine) * config.bitsPerPixel + 7) / 8;
            for (int p = 0; p < config.planeCount; ++p) {
              HostLine::Plane plane;
              plane.pixels.resize(bytes);
              for (uint8_t &b : plane.pixels)
                b = static_cast<uint8_t>(random());
              // Packed planes take only values below their level count.
              if (config.planes[p].coding != INKBAND_CODING_PLAIN)
                for (uint8_t &b : plane.pixels)
                  b = static_cast<uint8_t>((((b >> 4) % config.planes[p].levelCount) << 4) |
                                           ((b & 15) % config.planes[p].levelCount));
              plane.pixelEnd = static_cast<int16_t>(config.widestLine);
              line.planes.push_back(std::move(plane));
            }
            EXPECT_EQ(host.Produce(line).status, INKBAND_STATUS_OK)
                << "a line of " << config.widestLine << " pixels, mode " << mode << " media class "
                << media << " quality class " << quality;
          }
  // The printer's table: 228 empty configurations, 8 of one plane, 48 of
  // four, 75 of six and one of seven.
  EXPECT_EQ(counts[0], 228);
  EXPECT_EQ(counts[1], 8);
  EXPECT_EQ(counts[4], 48);
  EXPECT_EQ(counts[6], 75);
  EXPECT_EQ(counts[7], 1);
}

// The module as job setup leaves it for a JobParams block, or nothing when
// the setup refuses.
struct ModuleSetup {
  bool ok = false;
  int planeCount = 0;
  int bitsPerPixel = 0;
  std::vector<int> codings;
};

ModuleSetup SetUpInModule(const InkbandJobSelection &s) {
  TestHost host(MakeJobParams(SettingsOf(s)), s.mode);
  ModuleSetup setup;
  setup.ok = host.ready();
  if (!setup.ok)
    return setup;
  const OutputInstance &instance = *InstanceOf(*host.slot());
  setup.planeCount = instance.planeCount;
  setup.bitsPerPixel = instance.bitsPerPixel;
  for (int p = 0; p < instance.planeCount; ++p)
    setup.codings.push_back(static_cast<int>(instance.planeType[p]));
  return setup;
}

// Not only the canonical code of each class: every listed code, codes that
// fall into class 0 or 4 as "any other value", plane-set words other than 0
// and 1 (only 1 selects the alternative set) and any non-zero override, as a
// host may put them into JobParams. The contract must answer what job setup
// then does, also for the values hosts are not expected to send.
TEST(ConfigContract, AgreesWithTheModuleForEveryCodeAndWord) {
  std::vector<int16_t> mediaCodes{2, -1, 300, INT16_MIN, INT16_MAX};
  for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m)
    mediaCodes.push_back(InkbandMediaCodeOf(m));
  const int16_t qualityCodes[] = {0, 5, 10, 15, 3, 20, 1, -1, INT16_MIN, INT16_MAX};
  int agreed = 0;
  for (uint16_t mode : {uint16_t{239}, uint16_t{240}, uint16_t{241}})
    for (int16_t media : mediaCodes)
      for (uint8_t set : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{255}})
        for (int16_t quality : qualityCodes)
          for (uint8_t fourPlane : {uint8_t{0}, uint8_t{1}, uint8_t{128}}) {
            const InkbandJobSelection s{mode, media, quality, set, fourPlane};
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " media " << media << " plane set " << int{set}
                         << " quality " << quality << " override " << int{fourPlane});
            InkbandJobConfig config;
            const bool known = InkbandConfigOf(&s, &config) == 0;
            const ModuleSetup module = SetUpInModule(s);
            ASSERT_EQ(known, module.ok);
            if (!known)
              continue;
            ASSERT_EQ(config.planeCount, module.planeCount);
            EXPECT_EQ(config.bitsPerPixel, module.bitsPerPixel);
            for (int p = 0; p < config.planeCount; ++p) {
              EXPECT_EQ(config.planes[p].bitsPerPixel, module.bitsPerPixel) << "plane " << p;
              EXPECT_EQ(config.planes[p].coding, module.codings[static_cast<size_t>(p)])
                  << "plane " << p;
            }
            ++agreed;
          }
  EXPECT_GT(agreed, 0);
}

TEST(ConfigContract, PlanesCarryTheColourSetsInksLevelsAndCodings) {
  // Mode 239, media class 4, plane set 0, quality class 3: the one
  // configuration with five-level packing; six inks.
  InkbandJobConfig c;
  InkbandJobSelection s = Selection(239, 4, 0, 3);
  ASSERT_EQ(InkbandConfigOf(&s, &c), 0);
  EXPECT_STREQ(c.colorSet, "CMYKcm");
  ASSERT_EQ(c.planeCount, 6);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(c.planes[p].ink, "CMYKcm"[p]);
    EXPECT_EQ(c.planes[p].levelCount, 5);
    EXPECT_EQ(c.planes[p].coding, INKBAND_CODING_FIVE_LEVEL);
    EXPECT_EQ(c.planes[p].bitsPerPixel, 4);
  }
  // The default job: five six-level planes packed and a nine-level plain one.
  s = Selection(239, 0, 0, 0);
  ASSERT_EQ(InkbandConfigOf(&s, &c), 0);
  ASSERT_EQ(c.planeCount, 6);
  int sixLevel = 0, nineLevel = 0;
  for (int p = 0; p < 6; ++p) {
    sixLevel += c.planes[p].levelCount == 6 && c.planes[p].coding == INKBAND_CODING_SIX_LEVEL;
    nineLevel += c.planes[p].levelCount == 9 && c.planes[p].coding == INKBAND_CODING_PLAIN;
  }
  EXPECT_EQ(sixLevel, 5);
  EXPECT_EQ(nineLevel, 1);
  // Quality 15 on plain media: four one-bit planes, CMYK, wider lines.
  s = Selection(239, 0, 0, 3);
  ASSERT_EQ(InkbandConfigOf(&s, &c), 0);
  EXPECT_EQ(c.planeCount, 4);
  EXPECT_EQ(c.bitsPerPixel, 1);
  EXPECT_STREQ(c.colorSet, "CMYK");
  EXPECT_GT(c.widestLine, 4 * 4000);
}

TEST(ConfigContract, FourPlaneOverrideOnlyForMediaAndQualityClassZero) {
  InkbandJobConfig c;
  InkbandJobSelection s = Selection(239, 0, 0, 0);
  s.fourPlaneOverride = 1;
  ASSERT_EQ(InkbandConfigOf(&s, &c), 0);
  EXPECT_EQ(c.planeCount, 4);
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(c.planes[p].coding, INKBAND_CODING_SIX_LEVEL);
  // Everywhere else the override leaves the configuration as it is: media
  // class 1 at quality class 0 keeps its six planes, plain media at quality
  // class 3 its four one-bit planes, at quality class 2 its four 4-bit ones.
  struct Case {
    int mediaClass, qualityClass, planeCount, bitsPerPixel;
  };
  for (const Case &k : {Case{1, 0, 6, 4}, Case{0, 3, 4, 1}, Case{0, 2, 4, 4}, Case{0, 4, 4, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << "media class " << k.mediaClass << " quality class " << k.qualityClass);
    s = Selection(239, k.mediaClass, 0, k.qualityClass);
    InkbandJobConfig plain;
    ASSERT_EQ(InkbandConfigOf(&s, &plain), 0);
    s.fourPlaneOverride = 1;
    ASSERT_EQ(InkbandConfigOf(&s, &c), 0);
    EXPECT_EQ(c.planeCount, k.planeCount);
    EXPECT_EQ(c.bitsPerPixel, k.bitsPerPixel);
    EXPECT_EQ(std::memcmp(&c, &plain, sizeof c), 0);
  }
}

TEST(ConfigContract, NamesAndCodesMapBothWays) {
  struct Case {
    const char *text;
    int mediaClass;
    int qualityClass;
  };
  const Case cases[] = {
      {"plain", 0, -1},     {"0", 0, 0},       {"media-28", 1, -1}, {"28", 1, -1},
      {"media-40", 17, -1}, {"photo", -1, 0},  {"normal", -1, 2},   {"10", -1, 2},
      {"draft", -1, 4},     {"20", -1, 4},     {"3", -1, 4},        {"2", -1, -1},
      {"", -1, -1},         {"Plain", -1, -1}, {"28x", -1, -1},     {"media-2", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(InkbandMediaClassByName(c.text), c.mediaClass) << c.text;
    EXPECT_EQ(InkbandQualityClassByName(c.text), c.qualityClass) << c.text;
  }
  for (int m = 0; m < INKBAND_MEDIA_CLASS_COUNT; ++m) {
    EXPECT_EQ(InkbandMediaClassByName(InkbandMediaName(m)), m);
    EXPECT_EQ(InkbandMediaClassOf(InkbandMediaCodeOf(m)), m);
  }
  for (int q = 0; q < INKBAND_QUALITY_CLASS_COUNT; ++q) {
    EXPECT_EQ(InkbandQualityClassByName(InkbandQualityName(q)), q);
    EXPECT_EQ(InkbandQualityClassOf(InkbandQualityCodeOf(q)), q);
  }
  EXPECT_EQ(InkbandMediaName(18), nullptr);
  EXPECT_EQ(InkbandQualityName(-1), nullptr);
  EXPECT_EQ(InkbandMediaClassByName(nullptr), -1);
}

TEST(ConfigContract, RefusesBadModesAndNullArguments) {
  InkbandJobConfig c;
  std::memset(&c, 0xA5, sizeof c);
  const InkbandJobConfig before = c;
  InkbandJobSelection s = Selection(238, 0, 0, 0);
  EXPECT_EQ(InkbandConfigOf(&s, &c), -1);
  EXPECT_EQ(InkbandConfigOf(nullptr, &c), -1);
  s.mode = 239;
  EXPECT_EQ(InkbandConfigOf(&s, nullptr), -1);
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

} // namespace
} // namespace inkband::test
