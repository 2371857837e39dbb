// The built-in plane table and the media and quality code mappings.
#include "tables/plane_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tables/command_strings.h"

namespace inkband {
namespace {

// The plane is added after the configuration's offset with no range check, so a plane past the
// configuration's last slot would read the next configuration's first entry.
uint32_t PlaneDescriptorAt(int modeIndex, int mediaClass, int planeSet, int qualityClass,
                           int plane) {
  return PlaneTable[static_cast<size_t>(
      ConfigurationOffset(modeIndex, mediaClass, planeSet, qualityClass) + plane)];
}

// One character per descriptor lets a whole configuration be compared as a string. Unknown values
// all become '?', so two different ones would look alike here; HoldsOnlyTheSixDescriptors rules
// them out.
char SignOf(uint32_t descriptor) {
  switch (descriptor) {
  case 0x00000000:
    return '.';
  case 0x00010002:
    return '1';
  case 0x00040009:
    return '9';
  case 0x00040010:
    return 'H';
  case 0x00240005:
    return '5';
  case 0x00240006:
    return '6';
  default:
    return '?';
  }
}

// Empty slots stay in the string as dots, so equal strings mean the same descriptors in the same
// plane positions.
std::string SignsOf(int mode, int media, int set, int quality) {
  std::string signs;
  for (int p = 0; p < kPlanesPerConfiguration; ++p)
    signs += SignOf(PlaneDescriptorAt(mode, media, set, quality, p));
  return signs;
}

// Counts non-zero slots wherever they stand; an empty slot between two planes does not end the
// count.
int PlanesOf(int mode, int media, int set, int quality) {
  int count = 0;
  for (int p = 0; p < kPlanesPerConfiguration; ++p)
    count += PlaneDescriptorAt(mode, media, set, quality, p) != 0;
  return count;
}

// Nests the loops in the table's own index order. A return inside f skips just that one
// configuration.
template <typename F> void ForEachConfiguration(F f) {
  for (int mode = 0; mode < kModeIndexCount; ++mode)
    for (int media = 0; media < kMediaClassCount; ++media)
      for (int set = 0; set < kPlaneSetCount; ++set)
        for (int quality = 0; quality < kQualityClassCount; ++quality)
          f(mode, media, set, quality);
}

TEST(PlaneTable, ConfigurationsByPlaneCount) {
  std::map<int, int> byCount;
  ForEachConfiguration([&](int mode, int media, int set, int quality) {
    ++byCount[PlanesOf(mode, media, set, quality)];
  });
  // The counts add up to 360, which is 2 modes x 18 media classes x 2 plane sets x 5 quality
  // classes. A configuration with, say, five planes would add a key and fail the comparison.
  const std::map<int, int> expected{{0, 228}, {1, 8}, {4, 48}, {6, 75}, {7, 1}};
  EXPECT_EQ(byCount, expected);
}

TEST(PlaneTable, HoldsOnlyTheSixDescriptors) {
  // The set drops repeats, and equality works both ways: an unlisted value fails, and so does a
  // listed one that no longer occurs.
  std::set<uint32_t> values(PlaneTable.begin(), PlaneTable.end());
  const std::set<uint32_t> expected{0x00000000, 0x00010002, 0x00040009,
                                    0x00040010, 0x00240005, 0x00240006};
  EXPECT_EQ(values, expected);
}

TEST(PlaneTable, HalvesDifferOnlyInMediaClassesThreeAndFour) {
  // Collects media classes whose signs differ between mode 0 and mode 1 in at least one plane set
  // and quality. Both 3 and 4 must turn up.
  std::set<int> differing;
  for (int media = 0; media < kMediaClassCount; ++media)
    for (int set = 0; set < kPlaneSetCount; ++set)
      for (int quality = 0; quality < kQualityClassCount; ++quality)
        if (SignsOf(0, media, set, quality) != SignsOf(1, media, set, quality))
          differing.insert(media);
  EXPECT_EQ(differing, (std::set<int>{3, 4}));
}

TEST(PlaneTable, FiveLevelPackingInExactlyOneConfiguration) {
  // The checks inside the branch run only on a match, so without this count a table with no '5' at
  // all would pass.
  int configurations = 0;
  ForEachConfiguration([&](int mode, int media, int set, int quality) {
    if (SignsOf(mode, media, set, quality).find('5') != std::string::npos) {
      ++configurations;
      EXPECT_EQ(SignsOf(mode, media, set, quality), "555555...");
      EXPECT_EQ(mode, 0);
      EXPECT_EQ(media, 4);
      EXPECT_EQ(set, 0);
      EXPECT_EQ(quality, 3);
    }
  });
  EXPECT_EQ(configurations, 1);
}

TEST(PlaneTable, MediaClassesThirteenToFifteenAreEmpty) {
  ForEachConfiguration([&](int mode, int media, int set, int quality) {
    if (media >= 13 && media <= 15) {
      EXPECT_EQ(PlanesOf(mode, media, set, quality), 0) << mode << " " << media;
    }
  });
}

// The six descriptors by the fields the printer's documentation gives them:
// levels, bits per pixel, packed by a level packer.
TEST(PlaneTable, DescriptorsDecodeToTheirDocumentedFields) {
  struct Case {
    uint32_t descriptor;
    uint32_t levels, bits;
    bool packed;
  };
  for (const Case c : {Case{0x00010002, 2, 1, false}, Case{0x00040009, 9, 4, false},
                       Case{0x00040010, 16, 4, false}, Case{0x00240005, 5, 4, true},
                       Case{0x00240006, 6, 4, true}}) {
    EXPECT_TRUE(IsValidDescriptor(c.descriptor)) << std::hex << c.descriptor;
    EXPECT_EQ(LevelCountOf(c.descriptor), c.levels) << std::hex << c.descriptor;
    EXPECT_EQ(BitsPerPixelOf(c.descriptor), c.bits) << std::hex << c.descriptor;
    EXPECT_EQ(IsPacked(c.descriptor), c.packed) << std::hex << c.descriptor;
  }
  // The second value is the valid 0x00240006 with the top bit also set, so a stray high bit must
  // be enough to refuse a descriptor.
  for (uint32_t invalid : {0x01000000u, 0x80240006u, 0xFFFFFFFFu})
    EXPECT_FALSE(IsValidDescriptor(invalid)) << std::hex << invalid;
}

// A plane's ink follows from the plane count through the colour set, so
// every configuration must have a count the printer has a set for.
TEST(PlaneTable, EveryConfigurationHasAColourSetOfItsCount) {
  ForEachConfiguration([&](int mode, int media, int set, int quality) {
    const int planes = PlanesOf(mode, media, set, quality);
    if (planes == 0)
      return;
    const ColorSetCommand &colors = ColorSetFor(static_cast<int16_t>(planes));
    // The command carries one byte per ink after its frame, so its size shows whether the set
    // found really has this many planes.
    EXPECT_EQ(colors.size, kCommandFrameBytes + planes)
        << "mode " << mode << " media " << media << " set " << set << " quality " << quality;
  });
}

TEST(PlaneTable, DescriptorPositionFollowsTheIndexOrder) {
  // The highest value of every index must land on the last entry: 1620 + 17 * 90 + 45 + 4 * 9 + 8
  // = 3239.
  EXPECT_EQ(PlaneDescriptorAt(1, 17, 1, 4, 8), PlaneTable[3239]);
  // Compares addresses, since many entries hold equal values and a wrong offset could still read
  // the right one.
  EXPECT_EQ(&PlaneTable[ConfigurationOffset(1, 2, 1, 3)], &PlaneTable[1620 + 180 + 45 + 27]);
  EXPECT_EQ(PlaneDescriptorAt(0, 3, 0, 0, 6), 0x00240006u); // the only seventh plane
  EXPECT_EQ(PlaneDescriptorAt(0, 3, 0, 0, 4), 0x00040010u);
  EXPECT_EQ(PlaneDescriptorAt(0, 0, 0, 0, 3), 0x00040009u);
}

TEST(MediaClassOf, MapsListedCodesAndEverythingElseToZero) {
  const std::pair<int16_t, int16_t> listed[] = {
      {28, 1}, {16, 2},  {26, 3},  {29, 4},  {22, 5},   {7, 6},   {27, 7},  {18, 8}, {1, 9},
      {8, 10}, {31, 11}, {32, 12}, {33, 13}, {103, 14}, {36, 15}, {37, 16}, {40, 17}};
  for (auto [code, mediaClass] : listed) {
    EXPECT_EQ(MediaClassOf(code), mediaClass) << code;
    // Checks the reverse table too, so each listed code survives the trip to its class and back.
    EXPECT_EQ(kMediaCodeOfClass[mediaClass], code);
  }
  // Includes near misses such as -28 for 28 and 104 for 103, and both ends of the 16-bit range.
  for (int16_t code : {0, -1, -28, 2, 30, 100, 104, 300, 32767, -32768})
    EXPECT_EQ(MediaClassOf(code), 0) << code;
}

TEST(QualityClassOf, MapsListedCodesAndEverythingElseToFour) {
  // Code 0 is a listed quality with class 0, so unlike media, unlisted codes need a class of their
  // own, 4.
  const std::pair<int16_t, int16_t> listed[] = {{0, 0}, {5, 1}, {10, 2}, {15, 3}};
  for (auto [code, qualityClass] : listed) {
    EXPECT_EQ(QualityClassOf(code), qualityClass) << code;
    EXPECT_EQ(kQualityCodeOfClass[qualityClass], code);
  }
  for (int16_t code : {3, -5, -1, 1, 20, 32767, -32768})
    EXPECT_EQ(QualityClassOf(code), 4) << code;
  // The code stored for the catch-all class must not be one of the four listed ones, or it would
  // map back to another class.
  EXPECT_EQ(QualityClassOf(kQualityCodeOfClass[4]), 4);
}

} // namespace
} // namespace inkband
