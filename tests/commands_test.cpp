// The command writers that write at an address (page header, skip) and the
// command strings every writer uses.
#include "commands/page_header.h"
#include "commands/skip_command.h"

#include <gtest/gtest.h>

#include <vector>

#include "tables/command_strings.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(EmitJobHeader, WritesPageStartAndBandHeight) {
  for (int16_t height : {16, 8}) {
    uint8_t out[16] = {};
    EXPECT_EQ(EmitJobHeader(height, out), 12);
    const Bytes expected = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, // ESC ( I, parameter 1
                            0x1B, 0x28, 0x4A, 0x01, 0x00, static_cast<uint8_t>(height)};
    EXPECT_EQ(Bytes(out, out + 12), expected) << "band height " << height;
    EXPECT_EQ(out[12], 0) << "nothing written past the header";
  }
}

TEST(EmitFeedMode, ModeByteByCode) {
  struct Case {
    int16_t code;
    uint8_t modeByte;
  };
  for (const Case c : {Case{1, 0x01}, Case{2, 0x03}, Case{0, 0x00}, Case{3, 0x00}, Case{-1, 0x00},
                       Case{11, 0x00}, Case{0x7FFF, 0x00}}) {
    uint8_t out[8] = {};
    EXPECT_EQ(EmitFeedMode(c.code, out), 7);
    const Bytes expected = {0x1B, 0x28, 0x72, 0x02, 0x00, 0x62, c.modeByte};
    EXPECT_EQ(Bytes(out, out + 7), expected) << "code " << c.code;
  }
}

TEST(ColorSetFor, LettersAndReservesByPlaneCount) {
  struct Case {
    int16_t planeCount;
    const char *letters;
    int reserve;
  };
  for (const Case c : {Case{1, "K", 11}, Case{2, "K", 11}, Case{3, "K", 11}, Case{4, "CMYK", 11},
                       Case{5, "K", 11}, Case{6, "CMYKcm", 11}, Case{7, "CMYKcmR", 12},
                       Case{8, "CMYKcmRG", 13}, Case{0, "K", 11}, Case{9, "K", 11}}) {
    const ColorSetCommand &set = ColorSetFor(c.planeCount);
    const std::string letters(c.letters);
    Bytes expected = {0x1B, 0x28, 0x4C, static_cast<uint8_t>(letters.size()), 0x00};
    expected.insert(expected.end(), letters.begin(), letters.end());
    EXPECT_EQ(Bytes(set.bytes.begin(), set.bytes.begin() + set.size), expected)
        << c.planeCount << " planes";
    EXPECT_EQ(set.reserve, c.reserve) << c.planeCount << " planes";
  }
}

} // namespace
} // namespace inkband
