// The stream parser: framing faults name their offset, pages decode to rows,
// and no input makes it crash.
#include "stream/stream_parser.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace inkband::stream {
namespace {

using Bytes = std::vector<uint8_t>;

using inkband::test::Append;

// Page header for 8-row bands without feed mode, one-plane colour set.
Bytes OnePlanePage() {
  // The stream is 40 bytes long, with commands at offsets 0, 6, 12, 19 and 25, and other tests
  // here rely on those numbers. Each command is a five-byte frame, ESC ( code and a length with
  // its low byte first, and then its parameters. The skip's two-byte count runs the other way,
  // high byte first, so 00 02 is 2.
  Bytes s;
  Append(s, {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01});
  Append(s, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08});
  Append(s, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x02}); // two blank bands
  Append(s, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B});
  // Row 0 is 00 05 (one literal byte 05), rows 1..7 empty.
  Append(s, {0x1B, 0x28, 0x46, 0x0A, 0x00, 0x00, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
             0x80});
  return s;
}

TEST(ParseCommands, ListsEveryCommandWithItsOffset) {
  const Bytes s = OnePlanePage();
  const CommandList list = ParseCommands(s);
  ASSERT_FALSE(list.fault) << list.fault->message;
  ASSERT_EQ(list.commands.size(), 5u);
  EXPECT_EQ(list.commands[0].kind, CommandKind::PageHeader);
  EXPECT_EQ(list.commands[1].value(), 8);
  EXPECT_EQ(list.commands[2].kind, CommandKind::Skip);
  EXPECT_EQ(list.commands[2].offset, 12u);
  EXPECT_EQ(list.commands[2].value(), 2);
  EXPECT_EQ(list.commands[4].offset, 25u);
  EXPECT_EQ(list.commands[4].size(), 15u);
}

TEST(DecodeStream, PlacesBandsBySkipsAndDecodesRows) {
  const Bytes s = OnePlanePage();
  const DecodedStream d = DecodeStream(s);
  ASSERT_TRUE(d.ok()) << Describe(d.fault);
  ASSERT_EQ(d.pages.size(), 1u);
  const DecodedPage &page = d.pages[0];
  EXPECT_EQ(page.bandHeight, 8);
  EXPECT_EQ(page.feedMode, -1);
  EXPECT_EQ(page.colorSet, "K");
  // Skipped bands count towards the page: two blank ones and one with data make 3 bands, or 24
  // lines at 8 rows each.
  EXPECT_EQ(page.bandCount, 3);
  EXPECT_EQ(page.lineCount(), 24);
  ASSERT_EQ(page.blocks.size(), 1u);
  EXPECT_EQ(page.blocks[0].band, 2);
  // Rows 1 to 7 are empty, so the block uses one row and the plane stores one.
  EXPECT_EQ(page.blocks[0].rowsUsed, 1);
  EXPECT_EQ(page.planes[0].rows.size(), 1u);
  const auto row = page.Row(0, 16);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], 0x05);
}

// Two pages of one plane, bands of 8 random rows (some empty).
Bytes RandomRowsStream(std::mt19937 &rng) {
  Bytes s;
  for (int page = 0; page < 2; ++page) {
    Append(s, {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01});
    Append(s, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08});
    Append(s, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B});
    for (int band = 0; band < 6; ++band) {
      Bytes params;
      for (int row = 0; row < 8; ++row) {
        const int n = static_cast<int>(rng() % 5);
        if (n > 0) {
          // A PackBits literal unit begins with its byte count less one, so n = 3 writes 02 and
          // three bytes. Those bytes may be 0x80 themselves, so the decoder has to count through
          // the unit rather than search for the terminator.
          params.push_back(static_cast<uint8_t>(n - 1));
          for (int i = 0; i < n; ++i)
            params.push_back(static_cast<uint8_t>(rng()));
        }
        params.push_back(0x80);
      }
      Append(s, {0x1B, 0x28, 0x46, static_cast<uint8_t>(params.size()),
                 static_cast<uint8_t>(params.size() >> 8)});
      s.insert(s.end(), params.begin(), params.end());
    }
  }
  return s;
}

TEST(DecodePageOf, KeepsTheRowsOfTheLinesAskedForOnly) {
  std::mt19937 rng(20270104);
  for (int round = 0; round < 20; ++round) {
    const Bytes s = RandomRowsStream(rng);
    const DecodedStream outline = DecodeStream(s, {}, false);
    ASSERT_TRUE(outline.ok()) << Describe(outline.fault);
    ASSERT_EQ(outline.pages.size(), 2u);
    const int step = 1 + static_cast<int>(rng() % 7);
    for (size_t index = 0; index < 2; ++index) {
      const DecodedPage whole = DecodePageOf(s, outline, index);
      const DecodedPage some =
          DecodePageOf(s, outline, index, {}, [&](int64_t line) { return line % step == 0; });
      // Leaving out lines must not drop blocks: only row data may differ between the two pages.
      EXPECT_EQ(some.blocks.size(), whole.blocks.size());
      for (int64_t line = 0; line < whole.lineCount(); ++line) {
        const auto want = whole.Row(0, line), got = some.Row(0, line);
        if (line % step == 0)
          EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(want.begin(), want.end()))
              << "line " << line;
        else
          EXPECT_TRUE(got.empty()) << "line " << line;
      }
    }
  }
}

TEST(DecodeStream, PlaneCountFromLayoutWhenTheColourSetCannotSayIt) {
  Bytes s;
  Append(s, {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10});
  Append(s, {0x1B, 0x28, 0x72, 0x02, 0x00, 0x62, 0x03});
  Append(s, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B});
  // Ten blocks without parameters are valid empty bands, although a block with some rows has to
  // hold the full band height. Five planes share them as 2 bands.
  for (int band = 0; band < 2; ++band)
    for (int p = 0; p < 5; ++p)
      Append(s, {0x1B, 0x28, 0x46, 0x00, 0x00});
  const DecodedStream d = DecodeStream(s, PlaneLayout{5, {}});
  ASSERT_TRUE(d.ok()) << Describe(d.fault);
  EXPECT_EQ(d.pages[0].planeCount, 5);
  EXPECT_EQ(d.pages[0].bandCount, 2);
  EXPECT_EQ(d.pages[0].feedMode, 3);
  // Read as one plane, the same blocks are ten bands.
  EXPECT_EQ(DecodeStream(s).pages[0].bandCount, 10);
}

struct FaultCase {
  // gtest makes this part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char *name;
  Bytes stream;
  // Where the faulty command or stray byte starts, even if the bad byte lies further on in the
  // parameters.
  size_t offset;
  const char *message;
};

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, NameTheFirstFaultAndItsOffset) {
  const FaultCase &c = GetParam();
  const DecodedStream d = DecodeStream(c.stream);
  ASSERT_TRUE(d.fault.has_value());
  EXPECT_EQ(d.fault->offset, c.offset);
  EXPECT_EQ(d.fault->message, c.message);
}

Bytes WithTail(std::initializer_list<uint8_t> tail) {
  // The page before the tail is valid and 40 bytes long, so a fault in the tail's first command is
  // reported at offset 40.
  Bytes s = OnePlanePage();
  Append(s, tail);
  return s;
}

Bytes SeventeenRows() {
  Bytes s = OnePlanePage();
  // Byte 11 is the only parameter of the band height command at offset 6. Cutting the stream to 25
  // bytes removes the 8-row block, which would otherwise be the first fault at the new height.
  s[11] = 0x10; // band height 16
  s.resize(25);
  Append(s, {0x1B, 0x28, 0x46, 0x11, 0x00});
  s.insert(s.end(), 17, 0x80);
  return s;
}

// The expected texts also fix which check comes first: KK in a page that has a colour set already
// is reported as unknown, not as a second set. In the row cases, 80 00 07 is an empty row 0 and
// then a row that stops after its literal, and 80 03 announces four literal bytes with none
// following. The length 18 10 is 0x1018, or 4120.
INSTANTIATE_TEST_SUITE_P(
    Framing, StreamFaults,
    testing::Values(
        FaultCase{"TruncatedBlock", WithTail({0x1B, 0x28, 0x46, 0x18, 0x10, 0x00, 0x00}), 40,
                  "truncated ESC ( F block at offset 40: length 4120, 2 bytes left"},
        FaultCase{"UnknownCommand", WithTail({0x1B, 0x28, 0x5A, 0x00, 0x00}), 40,
                  "unknown command 0x5A at offset 40"},
        FaultCase{"StrayByte", WithTail({0x00}), 40,
                  "unexpected byte 0x00 at offset 40 where a command (ESC ( ...) should start"},
        FaultCase{"ShortFrame", WithTail({0x1B, 0x28, 0x46}), 40,
                  "truncated command at offset 40: 3 bytes left, a command frame needs 5"},
        FaultCase{"SkipOfZero", WithTail({0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00}), 40,
                  "skip count 0 at offset 40, expected 1 to 32767"},
        FaultCase{"RowsOverBandHeight", SeventeenRows(), 25,
                  "band block at offset 25 holds 17 rows, band height is 16"},
        FaultCase{"RowsUnderBandHeight", WithTail({0x1B, 0x28, 0x46, 0x02, 0x00, 0x80, 0x80}), 40,
                  "band block at offset 40 holds 2 rows, band height is 8"},
        FaultCase{"RowWithoutTerminator",
                  WithTail({0x1B, 0x28, 0x46, 0x03, 0x00, 0x80, 0x00, 0x07}), 40,
                  "band block at offset 40: row 1 has no 0x80 terminator"},
        FaultCase{"TruncatedUnit", WithTail({0x1B, 0x28, 0x46, 0x02, 0x00, 0x80, 0x03}), 40,
                  "band block at offset 40: row 1 ends in a truncated PackBits unit"},
        FaultCase{"BlockBeforeHeader", Bytes{0x1B, 0x28, 0x46, 0x00, 0x00}, 0,
                  "ESC ( F at offset 0 before any page header (ESC ( I)"},
        FaultCase{"SecondColourSet", WithTail({0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B}), 40,
                  "second colour set at offset 40 in one page"},
        FaultCase{"BadBandHeight",
                  Bytes{0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x05}, 6,
                  "band height 5 at offset 6, expected 8 or 16"},
        FaultCase{"UnknownColourSet", WithTail({0x1B, 0x28, 0x4C, 0x02, 0x00, 0x4B, 0x4B}), 40,
                  "unknown colour set \"KK\" at offset 40"}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// Random bytes and mutated valid streams: every outcome is a fault or pages,
// never a crash (the sanitizer build catches overreads).
TEST(DecodeStream, SurvivesArbitraryAndMutatedInput) {
  const Bytes valid = OnePlanePage();
  for (int trial = 0; trial < 3000; ++trial) {
    std::mt19937 rng(1234 + trial);
    Bytes s;
    if (trial % 2 == 0) {
      s = valid;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % s.size();
        switch (rng() % 3) {
        case 0:
          s[at] = static_cast<uint8_t>(rng());
          break;
        case 1:
          s.erase(s.begin() + static_cast<long>(at));
          break;
        default:
          s.insert(s.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        }
        if (s.empty())
          break;
      }
    } else {
      // From 0 to 63 bytes, so the empty stream can come up too. ESC is made common, at about a
      // quarter of the bytes, to get past the check for a command's first byte more often.
      s.resize(rng() % 64);
      for (auto &b : s)
        b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x1B : rng());
    }
    // The remainder by 3 runs independently of the even and odd trials, so both kinds of input
    // meet each of the values 0, 1 and 2.
    const DecodedStream d = DecodeStream(s, PlaneLayout{0, {trial % 3}});
    if (d.fault) {
      EXPECT_LE(d.fault->offset, s.size());
    }
  }
}

} // namespace
} // namespace inkband::stream
