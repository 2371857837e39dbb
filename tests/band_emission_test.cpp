// Band emission: the bytes of a finished band, the room reserves that decide
// where chunks split, and the state a failure leaves.
#include "job/band_emission.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem_handle.h"
#include "support/bytes.h"
#include "support/hand_instance.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HandInstance;
namespace hooks = alloc_hooks;

using test::Append;
void Repeat(Bytes &out, size_t n, uint8_t b) { out.insert(out.end(), n, b); }

Bytes Skip(uint16_t count) {
  return {0x1B,
          0x28,
          0x65,
          0x02,
          0x00,
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count & 0xFF)};
}

TEST(EmitBand, FourPlaneBandIsSeventyFiveBytes) {
  HandInstance h(4, 16);
  h->pendingSkip = 3;
  h.SetRow(0, 0, {0x00, 0x05});
  h.SetRow(0, 2, {0xFE, 0x07});
  h.SetRow(2, 15, {0x01, 0x09, 0x09});
  h->bandRow = 16;

  ASSERT_EQ(EmitBand(h.get(), h.head()), h.head());

  Bytes expected = Skip(3);
  Append(expected, {0x1B, 0x28, 0x4C, 0x04, 0x00, 'C', 'M', 'Y', 'K'});
  Append(expected, {0x1B, 0x28, 0x46, 0x14, 0x00, 0x00, 0x05, 0x80, 0x80, 0xFE, 0x07, 0x80});
  Repeat(expected, 13, 0x80);
  Append(expected, {0x1B, 0x28, 0x46, 0x00, 0x00});
  Append(expected, {0x1B, 0x28, 0x46, 0x13, 0x00});
  Repeat(expected, 15, 0x80);
  Append(expected, {0x01, 0x09, 0x09, 0x80});
  Append(expected, {0x1B, 0x28, 0x46, 0x00, 0x00});
  ASSERT_EQ(expected.size(), 75u);
  EXPECT_EQ(h.Bytes(), expected);

  EXPECT_EQ(h->pendingSkip, 0);
  EXPECT_FALSE(h->colorSetPending);
  EXPECT_EQ(h->bandRow, 0);
  for (int p = 0; p < 4; ++p) {
    EXPECT_FALSE(h->planeHasData[p]);
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(h->planeBand[p].rowLen[k], 0);
  }
}

TEST(EmitBand, BandWithoutDataOnlyCountsAndResets) {
  HandInstance h(2, 8);
  h->bandRow = 5;
  h->planeBand[1].rowLen[3] = 4; // a stale length without its flag
  ASSERT_EQ(EmitBand(h.get(), h.head()), h.head());
  EXPECT_TRUE(h.Bytes().empty());
  EXPECT_EQ(h->pendingSkip, 1);
  EXPECT_EQ(h->bandRow, 0);
  EXPECT_EQ(h->planeBand[1].rowLen[3], 0);
  EXPECT_TRUE(h->colorSetPending);
}

TEST(EmitBand, LongSkipSplitsIntoPiecesBeforeAnEightRowBand) {
  HandInstance h(1, 8);
  h->pendingSkip = 0x10000;
  h.SetRow(0, 0, {0x00, 0x05});
  ASSERT_NE(EmitBand(h.get(), h.head()), nullptr);
  Bytes expected = Skip(0x7FFF);
  const Bytes second = Skip(0x7FFF), third = Skip(2);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());
  Append(expected, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B});
  Append(expected, {0x1B, 0x28, 0x46, 0x0A, 0x00, 0x00, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                    0x80, 0x80});
  EXPECT_EQ(h.Bytes(), expected);
}

// Where each writer moves to a new node: the fill of the head node at which
// the unit still stays, and one byte more at which it moves.
struct RoomCase {
  const char *what;
  int planeCount;
  int32_t pendingSkip; // 0: the colour set is the first unit
  int32_t staysAt;     // largest fill at which the first unit stays
};

class RoomRule : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomRule, FirstUnitMovesOncePastItsReserve) {
  const RoomCase &c = GetParam();
  for (int32_t fill : {c.staysAt, c.staysAt + 1}) {
    HandInstance h(c.planeCount, 16);
    h.Fill(fill);
    h->pendingSkip = c.pendingSkip;
    h.SetRow(0, 0, {0x00, 0x05});
    ASSERT_NE(EmitBand(h.get(), h.head()), nullptr);
    const auto nodes = h.Nodes();
    ASSERT_GE(nodes.size(), 2u) << "the band blocks always pass the head node";
    const bool stayed = nodes[0].size() > static_cast<size_t>(fill);
    EXPECT_EQ(stayed, fill == c.staysAt) << c.what << " at fill " << fill;
    // Nothing is ever split: the head ends with a whole unit or the filler.
    EXPECT_LE(nodes[0].size(), 32767u);
  }
}

INSTANTIATE_TEST_SUITE_P(Reserves, RoomRule,
                         testing::Values(
                             // A lone skip (7) stays at 32760 (32767 after it) and moves at 32761.
                             RoomCase{"lone skip", 1, 5, 32760},
                             // The first of several pieces reserves 14: moves once past 32753.
                             RoomCase{"first of several skip pieces", 1, 0x8000, 32753},
                             // Colour sets reserve 11 (1, 4, 6 planes), 12 (7) and 13 (8).
                             RoomCase{"one-plane colour set", 1, 0, 32756},
                             RoomCase{"six-plane colour set", 6, 0, 32756},
                             RoomCase{"seven-plane colour set", 7, 0, 32755},
                             RoomCase{"eight-plane colour set", 8, 0, 32754}));

TEST(EmitBand, SevenAndFivePlaneSets) {
  HandInstance seven(7, 8);
  seven.SetRow(6, 0, {0x00, 0x01});
  ASSERT_NE(EmitBand(seven.get(), seven.head()), nullptr);
  const Bytes sevenSet = {0x1B, 0x28, 0x4C, 0x07, 0x00, 'C', 'M', 'Y', 'K', 'c', 'm', 'R'};
  const Bytes sevenBytes = seven.Bytes();
  EXPECT_EQ(Bytes(sevenBytes.begin(), sevenBytes.begin() + 12), sevenSet);

  HandInstance five(5, 8);
  five.SetRow(4, 7, {0x00, 0x01});
  ASSERT_NE(EmitBand(five.get(), five.head()), nullptr);
  Bytes expected = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
  for (int p = 0; p < 4; ++p)
    Append(expected, {0x1B, 0x28, 0x46, 0x00, 0x00});
  Append(expected, {0x1B, 0x28, 0x46, 0x0A, 0x00});
  Repeat(expected, 7, 0x80);
  Append(expected, {0x00, 0x01, 0x80});
  EXPECT_EQ(five.Bytes(), expected);
}

// Allocation failures at each append of a band's output: null at once, the
// unit that did not fit unwritten, the band kept with its rows and flags. The
// failed call hands no bytes over, so the skip and the colour set stay
// pending even when they were written before the failure.
TEST(EmitBand, FailureLeavesTheBandAndItsPendingCommands) {
  struct Case {
    int32_t fill;
    int32_t pendingSkip;
    size_t writtenBeforeFailure;
  };
  // Failing: the first skip piece; the second of three; the colour set after
  // a lone skip; a row after the colour set and the first block head.
  for (const Case &c : {Case{32762, 0x8000, 0}, Case{32750, 0x10000, 7}, Case{32755, 3, 7},
                        Case{32700, 0, 6 + 5}}) {
    HandInstance h(2, 16);
    h.Fill(c.fill);
    h->pendingSkip = c.pendingSkip;
    std::vector<uint8_t> row(60, 0x22);
    row[0] = 0x3B;
    h.SetRow(0, 0, row);
    h.SetRow(1, 1, row);
    h->bandRow = 2;
    hooks::FailAllocation(1);
    EXPECT_EQ(EmitBand(h.get(), h.head()), nullptr) << "fill " << c.fill;
    hooks::FailAllocation(0);
    EXPECT_EQ(h.Nodes()[0].size(), c.fill + c.writtenBeforeFailure) << "fill " << c.fill;
    EXPECT_EQ(h->pendingSkip, c.pendingSkip) << "fill " << c.fill;
    EXPECT_TRUE(h->colorSetPending) << "fill " << c.fill;
    EXPECT_EQ(h->bandRow, 2);
    EXPECT_TRUE(h->planeHasData[0]);
    EXPECT_EQ(h->planeBand[1].rowLen[1], 60);
  }
}

TEST(PassBlankLines, CountsMillionsOfBlankBandsInOneStep) {
  HandInstance h(1, 16);
  h.SetRow(0, 3, {0x00, 0x01});
  h->bandRow = 4;
  // 12 lines finish the band, then 2'000'000 whole bands, then 5 rows.
  const int64_t lines = 12 + int64_t{16} * 2'000'000 + 5;
  const int64_t allocations = hooks::Allocations();
  ASSERT_NE(PassBlankLines(h.get(), h.head(), lines), nullptr);
  EXPECT_EQ(hooks::Allocations(), allocations);
  EXPECT_EQ(h->pendingSkip, 2'000'000);
  EXPECT_EQ(h->bandRow, 5);
  EXPECT_EQ(h.Bytes().size(), 6u + 5u + 16u + 2u) << "colour set and the one band block";
}

} // namespace
} // namespace inkband
