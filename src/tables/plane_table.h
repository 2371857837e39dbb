// The plane table: the planes of every job configuration, with the bits
// per pixel, the levels and the packing of each plane, indexed by mode,
// media class, plane set and quality class; and the mappings from the host's
// media and quality codes to those classes. Hosts read it through the
// configuration contract (src/config/), never directly.
#pragma once

#include <array>
#include <cstdint>

#include "core/plane_coding.h"

namespace inkband {

inline constexpr int kModeIndexCount = 2;
inline constexpr int kMediaClassCount = 18;
inline constexpr int kPlaneSetCount = 2;
inline constexpr int kQualityClassCount = 5;
inline constexpr int kPlanesPerConfiguration = 9;
inline constexpr int kConfigurationCount =
    kModeIndexCount * kMediaClassCount * kPlaneSetCount * kQualityClassCount;
inline constexpr int kPlaneTableSize = kConfigurationCount * kPlanesPerConfiguration;
static_assert(kPlaneTableSize == 3240);

// A plane descriptor: bits 0-15 level count, 16-20 bits per pixel, 21 packed
// by a level packer; 0 means the plane is absent. Bits 24-31 must be clear.
inline constexpr uint32_t kFirstInvalidDescriptor = 0x1000000;

constexpr bool IsValidDescriptor(uint32_t descriptor) {
  return descriptor < kFirstInvalidDescriptor;
}
constexpr uint32_t LevelCountOf(uint32_t descriptor) { return descriptor & 0xFFFF; }
constexpr uint32_t BitsPerPixelOf(uint32_t descriptor) { return (descriptor >> 16) & 0x1F; }
constexpr bool IsPacked(uint32_t descriptor) { return ((descriptor >> 21) & 1) != 0; }

// The coding of a plane with a valid descriptor: five- or six-level packing
// for a packed 4-bit plane of five or six levels, plain otherwise.
constexpr PlaneCoding CodingOf(uint32_t descriptor) {
  if (!IsPacked(descriptor) || BitsPerPixelOf(descriptor) != 4)
    return PlaneCoding::Plain;
  switch (LevelCountOf(descriptor)) {
  case 5:
    return PlaneCoding::FiveLevel;
  case 6:
    return PlaneCoding::SixLevel;
  default:
    return PlaneCoding::Plain;
  }
}

// The six descriptors the table holds, by the sign that stands for each below.
inline constexpr uint32_t kAbsentPlane = 0x00000000;          // .
inline constexpr uint32_t kOneBitTwoLevels = 0x00010002;      // 1
inline constexpr uint32_t kFourBitNineLevels = 0x00040009;    // 9
inline constexpr uint32_t kFourBitSixteenLevels = 0x00040010; // H
inline constexpr uint32_t kFiveLevelPacked = 0x00240005;      // 5
inline constexpr uint32_t kSixLevelPacked = 0x00240006;       // 6

namespace plane_table_detail {

inline constexpr uint32_t kUnknownSign = 0xFFFFFFFF;

constexpr uint32_t DescriptorOfSign(char sign) {
  switch (sign) {
  case '.':
    return kAbsentPlane;
  case '1':
    return kOneBitTwoLevels;
  case '9':
    return kFourBitNineLevels;
  case 'H':
    return kFourBitSixteenLevels;
  case '5':
    return kFiveLevelPacked;
  case '6':
    return kSixLevelPacked;
  default:
    return kUnknownSign;
  }
}

// One row per mode index and media class. Each holds ten configurations of
// nine planes (planes 0 to 8, left to right): plane set 0 with quality
// classes 0 to 4, then plane set 1 with quality classes 0 to 4.
inline constexpr int kRowCount = kModeIndexCount * kMediaClassCount;
inline constexpr int kSignsPerRow = kPlaneSetCount * kQualityClassCount * kPlanesPerConfiguration;

// clang-format off
inline constexpr std::array<const char *, kRowCount> kRows{
    // set 0:                                           set 1:
    // q 0      q 1       q 2       q 3       q 4       q 0       q 1       q 2       q 3       q 4          mode, media
    "666966... ......... 6666..... 1111..... 1111..... 666966... ......... 6666..... 1........ 1........", // 0,  0
    "666666... ......... 666666... ......... ......... 6666..... ......... 6666..... ......... .........", // 0,  1
    "666666... ......... 666666... ......... ......... 666666... ......... 666666... ......... .........", // 0,  2
    "6666HH6.. 6666HH... 666666... ......... ......... 6666..... 6666..... 6666..... ......... .........", // 0,  3
    "6666HH... ......... 666666... 555555... ......... 6666..... ......... 6666..... 6666..... .........", // 0,  4
    "6666HH... ......... ......... 666666... ......... 6666HH... ......... ......... 666666... .........", // 0,  5
    "666966... ......... 6666..... 1111..... ......... 666966... ......... 6666..... 1........ .........", // 0,  6
    "6666HH... ......... 666666... ......... ......... 6666HH... ......... 666666... ......... .........", // 0,  7
    "......... ......... 6666..... ......... ......... ......... ......... 6666..... ......... .........", // 0,  8
    "......... ......... 6666..... 6666..... ......... ......... ......... 6666..... 6666..... .........", // 0,  9
    "666966... ......... 6666..... 1111..... ......... 666966... ......... 6666..... 1........ .........", // 0, 10
    "......... ......... 666666... 666666... ......... ......... ......... 666666... 666666... .........", // 0, 11
    "......... ......... 666666... 666666... ......... ......... ......... 666666... 666666... .........", // 0, 12
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 0, 13
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 0, 14
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 0, 15
    "6666HH... ......... ......... 666666... ......... 6666HH... ......... ......... 666666... .........", // 0, 16
    "666666... ......... ......... ......... ......... 6666..... ......... ......... ......... .........", // 0, 17
    "666966... ......... 6666..... 1111..... 1111..... 666966... ......... 6666..... 1........ 1........", // 1,  0
    "666666... ......... 666666... ......... ......... 6666..... ......... 6666..... ......... .........", // 1,  1
    "666666... ......... 666666... ......... ......... 666666... ......... 666666... ......... .........", // 1,  2
    "6666HH... ......... 666666... ......... ......... 6666..... ......... 6666..... ......... .........", // 1,  3
    "6666HH... ......... 666666... ......... ......... 6666..... ......... 6666..... ......... .........", // 1,  4
    "6666HH... ......... ......... 666666... ......... 6666HH... ......... ......... 666666... .........", // 1,  5
    "666966... ......... 6666..... 1111..... ......... 666966... ......... 6666..... 1........ .........", // 1,  6
    "6666HH... ......... 666666... ......... ......... 6666HH... ......... 666666... ......... .........", // 1,  7
    "......... ......... 6666..... ......... ......... ......... ......... 6666..... ......... .........", // 1,  8
    "......... ......... 6666..... 6666..... ......... ......... ......... 6666..... 6666..... .........", // 1,  9
    "666966... ......... 6666..... 1111..... ......... 666966... ......... 6666..... 1........ .........", // 1, 10
    "......... ......... 666666... 666666... ......... ......... ......... 666666... 666666... .........", // 1, 11
    "......... ......... 666666... 666666... ......... ......... ......... 666666... 666666... .........", // 1, 12
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 1, 13
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 1, 14
    "......... ......... ......... ......... ......... ......... ......... ......... ......... .........", // 1, 15
    "6666HH... ......... ......... 666666... ......... 6666HH... ......... ......... 666666... .........", // 1, 16
    "666666... ......... ......... ......... ......... 6666..... ......... ......... ......... .........", // 1, 17
};
// clang-format on

// Every row must hold exactly its signs, separated only by spaces.
consteval bool RowsAreWellFormed() {
  for (const char *row : kRows) {
    int signs = 0;
    for (const char *c = row; *c != '\0'; ++c) {
      if (*c == ' ')
        continue;
      if (DescriptorOfSign(*c) == kUnknownSign)
        return false;
      ++signs;
    }
    if (signs != kSignsPerRow)
      return false;
  }
  return true;
}
static_assert(RowsAreWellFormed());

consteval std::array<uint32_t, kPlaneTableSize> Build() {
  std::array<uint32_t, kPlaneTableSize> table{};
  int pos = 0;
  for (const char *row : kRows)
    for (const char *c = row; *c != '\0'; ++c)
      if (*c != ' ')
        table[pos++] = DescriptorOfSign(*c);
  return table;
}

} // namespace plane_table_detail

inline constexpr std::array<uint32_t, kPlaneTableSize> PlaneTable = plane_table_detail::Build();

// Position of plane 0 of a configuration.
constexpr int ConfigurationOffset(int modeIndex, int mediaClass, int planeSet, int qualityClass) {
  return modeIndex * 1620 + mediaClass * 90 + planeSet * 45 + qualityClass * 9;
}

// In every configuration the planes present come first and share one bit
// depth, and there are never more than seven.
consteval bool ConfigurationsAreWellFormed() {
  for (int config = 0; config < kConfigurationCount; ++config) {
    const int first = config * kPlanesPerConfiguration;
    bool ended = false;
    int present = 0;
    for (int p = 0; p < kPlanesPerConfiguration; ++p) {
      const uint32_t d = PlaneTable[first + p];
      if (d == kAbsentPlane) {
        ended = true;
        continue;
      }
      if (ended || BitsPerPixelOf(d) != BitsPerPixelOf(PlaneTable[first]))
        return false;
      ++present;
    }
    if (present > 7)
      return false;
  }
  return true;
}
static_assert(ConfigurationsAreWellFormed());

// JobParams.fourPlaneOverride replaces the configuration of media class 0
// at quality class 0, and of no other, with four six-level packed planes of
// the configuration's bit depth.
inline constexpr int16_t kOverridePlaneCount = 4;
inline constexpr PlaneCoding kOverrideCoding = PlaneCoding::SixLevel;
inline constexpr uint16_t kOverrideLevelCount = 6;

constexpr bool OverrideApplies(int mediaClass, int qualityClass, bool requested) {
  return requested && mediaClass == 0 && qualityClass == 0;
}

// Media codes the host may send, by media class. Class 0 takes every code
// not listed; 0 stands for it.
inline constexpr std::array<int16_t, kMediaClassCount> kMediaCodeOfClass{
    0, 28, 16, 26, 29, 22, 7, 27, 18, 1, 8, 31, 32, 33, 103, 36, 37, 40};

// Quality codes by quality class. Class 4 takes every code not listed; 3
// stands for it.
inline constexpr std::array<int16_t, kQualityClassCount> kQualityCodeOfClass{0, 5, 10, 15, 3};

constexpr int16_t MediaClassOf(int16_t mediaCode) {
  for (int16_t c = 1; c < kMediaClassCount; ++c)
    if (kMediaCodeOfClass[c] == mediaCode)
      return c;
  return 0;
}

constexpr int16_t QualityClassOf(int16_t qualityCode) {
  for (int16_t c = 0; c < kQualityClassCount - 1; ++c)
    if (kQualityCodeOfClass[c] == qualityCode)
      return c;
  return kQualityClassCount - 1;
}

consteval bool CodesMapToTheirClasses() {
  for (int16_t c = 0; c < kMediaClassCount; ++c)
    if (MediaClassOf(kMediaCodeOfClass[c]) != c)
      return false;
  for (int16_t c = 0; c < kQualityClassCount; ++c)
    if (QualityClassOf(kQualityCodeOfClass[c]) != c)
      return false;
  return true;
}
static_assert(CodesMapToTheirClasses());

} // namespace inkband
