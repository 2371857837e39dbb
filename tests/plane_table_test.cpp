// The built-in plane table and the media and quality code mappings.
#include "tables/plane_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace inkband {
namespace {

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

std::string SignsOf(int mode, int media, int set, int quality) {
  std::string signs;
  for (int p = 0; p < kPlanesPerConfiguration; ++p)
    signs += SignOf(PlaneDescriptorAt(mode, media, set, quality, p));
  return signs;
}

int PlanesOf(int mode, int media, int set, int quality) {
  int count = 0;
  for (int p = 0; p < kPlanesPerConfiguration; ++p)
    count += PlaneDescriptorAt(mode, media, set, quality, p) != 0;
  return count;
}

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
  const std::map<int, int> expected{{0, 228}, {1, 8}, {4, 48}, {6, 75}, {7, 1}};
  EXPECT_EQ(byCount, expected);
}

TEST(PlaneTable, HoldsOnlyTheSixDescriptors) {
  std::set<uint32_t> values(PlaneTable.begin(), PlaneTable.end());
  const std::set<uint32_t> expected{0x00000000, 0x00010002, 0x00040009,
                                    0x00040010, 0x00240005, 0x00240006};
  EXPECT_EQ(values, expected);
}

TEST(PlaneTable, HalvesDifferOnlyInMediaClassesThreeAndFour) {
  std::set<int> differing;
  for (int media = 0; media < kMediaClassCount; ++media)
    for (int set = 0; set < kPlaneSetCount; ++set)
      for (int quality = 0; quality < kQualityClassCount; ++quality)
        if (SignsOf(0, media, set, quality) != SignsOf(1, media, set, quality))
          differing.insert(media);
  EXPECT_EQ(differing, (std::set<int>{3, 4}));
}

TEST(PlaneTable, FiveLevelPackingInExactlyOneConfiguration) {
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

TEST(PlaneTable, SpotChecksOfRows) {
  struct Row {
    int mode, media;
    const char *configurations[10]; // set 0 q 0..4, set 1 q 0..4
  };
  const Row rows[] = {
      {0,
       0,
       {"666966...", ".........", "6666.....", "1111.....", "1111.....", "666966...", ".........",
        "6666.....", "1........", "1........"}},
      {0,
       3,
       {"6666HH6..", "6666HH...", "666666...", ".........", ".........", "6666.....", "6666.....",
        "6666.....", ".........", "........."}},
      {0,
       4,
       {"6666HH...", ".........", "666666...", "555555...", ".........", "6666.....", ".........",
        "6666.....", "6666.....", "........."}},
      {1,
       3,
       {"6666HH...", ".........", "666666...", ".........", ".........", "6666.....", ".........",
        "6666.....", ".........", "........."}},
      {1,
       4,
       {"6666HH...", ".........", "666666...", ".........", ".........", "6666.....", ".........",
        "6666.....", ".........", "........."}},
      {0,
       5,
       {"6666HH...", ".........", ".........", "666666...", ".........", "6666HH...", ".........",
        ".........", "666666...", "........."}},
      {1,
       10,
       {"666966...", ".........", "6666.....", "1111.....", ".........", "666966...", ".........",
        "6666.....", "1........", "........."}},
      {0,
       12,
       {".........", ".........", "666666...", "666666...", ".........", ".........", ".........",
        "666666...", "666666...", "........."}},
      {1,
       17,
       {"666666...", ".........", ".........", ".........", ".........", "6666.....", ".........",
        ".........", ".........", "........."}},
  };
  for (const Row &row : rows)
    for (int column = 0; column < 10; ++column)
      EXPECT_EQ(SignsOf(row.mode, row.media, column / 5, column % 5), row.configurations[column])
          << "mode " << row.mode << " media " << row.media << " column " << column;
}

TEST(PlaneTable, DescriptorPositionFollowsTheIndexOrder) {
  EXPECT_EQ(PlaneDescriptorAt(1, 17, 1, 4, 8), PlaneTable[3239]);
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
    EXPECT_EQ(kMediaCodeOfClass[mediaClass], code);
  }
  for (int16_t code : {0, -1, -28, 2, 30, 100, 104, 300, 32767, -32768})
    EXPECT_EQ(MediaClassOf(code), 0) << code;
}

TEST(QualityClassOf, MapsListedCodesAndEverythingElseToFour) {
  const std::pair<int16_t, int16_t> listed[] = {{0, 0}, {5, 1}, {10, 2}, {15, 3}};
  for (auto [code, qualityClass] : listed) {
    EXPECT_EQ(QualityClassOf(code), qualityClass) << code;
    EXPECT_EQ(kQualityCodeOfClass[qualityClass], code);
  }
  for (int16_t code : {3, -5, -1, 1, 20, 32767, -32768})
    EXPECT_EQ(QualityClassOf(code), 4) << code;
  EXPECT_EQ(QualityClassOf(kQualityCodeOfClass[4]), 4);
}

} // namespace
} // namespace inkband
