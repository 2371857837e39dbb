// The command writers, one component per printer command (page header,
// skip, colour set, band block), and the command strings they use.
#include <gtest/gtest.h>

#include <vector>

#include "commands/band_block.h"
#include "commands/color_set.h"
#include "commands/page_header.h"
#include "commands/skip_command.h"
#include "support/hand_instance.h"
#include "tables/command_strings.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HandInstance;

// One skip as it must appear in the stream: the length field 02 00 has its low byte first, but the
// count after it has its high byte first, so 0x0102 ends in 01 02.
Bytes Skip(uint16_t count) {
  return {0x1B,
          0x28,
          0x65,
          0x02,
          0x00,
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count & 0xFF)};
}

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
  // Codes 1 and 2 alone set a mode byte here. The other values, negative and large ones included,
  // still give the full seven bytes, with the mode byte at zero.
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
  // Plane counts without a set of their own (0, 2, 3, 5, 9) fall back to K. The reserve holds at
  // 11 up to six letters, the size of that command (5 + 6), and then grows with it: 5 + 7 = 12, 5
  // + 8 = 13.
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

TEST(EmitLineSkip, PiecesOfAtMost7FFF) {
  struct Case {
    int32_t count;
    std::vector<uint16_t> pieces;
  };
  // 0x8000 is one too many for a single piece and leaves a skip of 1. 0xFFFE is exactly twice
  // 0x7FFF and must not add a skip of 0.
  for (const Case &c :
       {Case{1, {1}}, Case{0x0102, {0x0102}}, Case{0x7FFF, {0x7FFF}}, Case{0x8000, {0x7FFF, 1}},
        Case{0xFFFE, {0x7FFF, 0x7FFF}}, Case{0x10000, {0x7FFF, 0x7FFF, 2}}}) {
    HandInstance h(1, 16);
    ASSERT_NE(EmitLineSkip(c.count, h.head()), nullptr);
    Bytes expected;
    for (uint16_t piece : c.pieces) {
      const Bytes s = Skip(piece);
      expected.insert(expected.end(), s.begin(), s.end());
    }
    EXPECT_EQ(h.Bytes(), expected) << "count " << c.count;
  }
}

TEST(EmitSkipCommand, WritesNothingForCountsBelowOne) {
  // The 0xAA fill shows that a refused count leaves the buffer untouched.
  uint8_t out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(EmitSkipCommand(0, out), 0);
  EXPECT_EQ(EmitSkipCommand(-5, out), 0);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(EmitSkipCommand(0x0102, out), 7);
  EXPECT_EQ(Bytes(out, out + 7), Skip(0x0102));
}

TEST(EmitColorSet, SixPlaneSetFillsTheNodeExactlyAtItsReserve) {
  HandInstance h(6, 16);
  // The six-letter command takes 11 bytes and 32756 + 11 = 32767, so it still fits and the same
  // node comes back. The seven-letter one would reach 32768 and has to go to another node.
  h.Fill(32756);
  ASSERT_EQ(EmitColorSet(6, h.head()), h.head());
  EXPECT_EQ(h.Nodes()[0].size(), 32767u);
  HandInstance seven(7, 16);
  seven.Fill(32756);
  EXPECT_NE(EmitColorSet(7, seven.head()), seven.head());
}

TEST(EmitPlaneBlock, BlockRunsOnIntoANewNodeWithItsFullLengthInTheHead) {
  HandInstance h(1, 16);
  h.Fill(32700);
  std::vector<uint8_t> row(100, 0x11);
  row[0] = 0x63; // a literal of 100 bytes, as coded rows look
  for (int k = 0; k < 16; ++k)
    h.SetRow(0, k, row);
  BufferNode *node = EmitPlaneBlock(16, &h->planeBand[0], h.head());
  ASSERT_NE(node, nullptr);
  const auto nodes = h.Nodes();
  ASSERT_EQ(nodes.size(), 2u);
  const size_t head = 32700;
  EXPECT_EQ(nodes[0][head + 2], 0x46);
  // The length covers all sixteen rows, those in the second node too: 16 * 101 = 1616 = 0x0650,
  // low byte first.
  EXPECT_EQ(nodes[0][head + 3] | (nodes[0][head + 4] << 8), 16 * 101);
  // 32700 + 5 + 1616 bytes over both nodes: nothing is lost or repeated at the break.
  EXPECT_EQ(nodes[0].size() + nodes[1].size(), head + 5 + 16 * 101);
}

} // namespace
} // namespace inkband
