// Five- and six-level packing: group codes and framing on worked examples,
// agreement with a pixel-by-pixel packer, round trips through the unpackers,
// and no access outside the span and the output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/ink_span.h"
#include "kernels/level_pack.h"
#include "reference/level_pack_reference.h"
#include "stream/decode.h"
#include "support/guarded_buffer.h"
#include "tables/level_codes.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::GuardedBuffer;

// The buffer gets eight bytes more than LevelPackBound allows, all preset to 0xEE, so a write past
// the returned length shows up as a changed byte instead of damaging the heap.
Bytes Pack(LevelPacker pack, const Bytes &span, uint8_t first, uint8_t last, int16_t offset) {
  Bytes out(LevelPackBound(span.size()) + 8, 0xEE);
  const EdgeBytes edges{first, last};
  const uint16_t n =
      pack(out.data(), span.data(), static_cast<int16_t>(span.size()), &edges, offset);
  for (size_t i = n; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written past the returned length";
  out.resize(n);
  return out;
}

// One span with its expected bytes for the five-level packer, the six-level packer or both.
struct PackCase {
  const char *what;
  Bytes span;
  // first stands in for the span's first byte, and a nonzero last for its final one: span 13 with
  // first 03 codes pixels 0 and 3. A last of 0 means the final byte is coded as it stands in the
  // span.
  uint8_t first, last;
  // Byte position of the span in its line. Only the remainder by 3 shapes these results: offset 4
  // puts one zero byte ahead of the span in its group, while offset 3 packs like offset 0. Whole
  // groups before the span are not written.
  int16_t offset;
  Bytes five, six; // empty: not given
};

// Three span bytes hold six pixels and become two output bytes of three pixels each. For five
// levels, 12 34 40 splits into 1,2,3 and 4,4,0: pair code 6 << 3 | 3 is 33, and 20 << 3 | 0 is A0.
// A cut group after the first loses a zero second byte, but a lone first group keeps it, as in 48
// 00. For six levels an invalid pixel can alter the other output byte too: a third byte of 70
// instead of 50 turns the first from 2F to 00.
TEST(LevelPack, WorkedExamples) {
  const PackCase cases[] = {
      {"one byte at 0", {0x21}, 0x21, 0, 0, {0x48, 0x00}, {0x15, 0x00}},
      {"one byte at 4, phase 1", {0x13}, 0x03, 0, 4, {0x00, 0x60}, {}},
      {"two bytes at 5, phase 2",
       {0x31, 0x42},
       0x31,
       0x40,
       5,
       {0x00, 0x19, 0x80},
       {0x00, 0x41, 0x89}},
      {"masked last byte is coded",
       {0x11, 0x22, 0x33, 0x12, 0x34, 0x41},
       0x11,
       0x40,
       0,
       {0x2A, 0x5B, 0x33, 0xA0},
       {}},
      {"zero second byte of the rest dropped",
       {0x11, 0x22, 0x33, 0x12, 0x34},
       0x11,
       0x30,
       0,
       {0x2A, 0x5B, 0x33},
       {}},
      {"group", {0x12, 0x34, 0x40}, 0x12, 0x40, 0, {0x33, 0xA0}, {}},
      {"five-level pixels above 4", {0x57, 0x13, 0x5F}, 0x57, 0, 0, {0x01, 0x07}, {}},
      {"five-level pixels above 4, cut pair", {0x12, 0x39, 0x4C}, 0x12, 0, 0, {0x33, 0xCC}, {}},
      {"six valid", {0x12, 0x34, 0x50}, 0x12, 0x50, 0, {}, {0x2F, 0xCF}},
      {"six all fives", {0x55, 0x55, 0x55}, 0x55, 0, 0, {}, {0xFA, 0xFA}},
      {"six third high invalid", {0x12, 0x34, 0x70}, 0x12, 0x70, 0, {}, {0x00, 0x89}},
      {"six middle low invalid", {0x12, 0x37, 0x45}, 0x12, 0, 0, {}, {0x0F, 0x65}},
      {"six first low invalid", {0x16, 0x34, 0x45}, 0x16, 0, 0, {}, {0x20, 0xEE}},
      {"six third low invalid", {0x12, 0x34, 0x48}, 0x12, 0, 0, {}, {0x2F, 0x00}},
      {"six middle high invalid", {0x12, 0x74, 0x45}, 0x12, 0, 0, {}, {0x00, 0x65}},
      // A span of one whole group plus one byte, and of groups after the first.
      {"rest of one byte", {0x12, 0x34, 0x40, 0x21}, 0x12, 0x21, 0, {0x33, 0xA0, 0x48}, {}},
      {"offset on the grid", {0x12, 0x34, 0x40}, 0x12, 0x40, 3, {0x33, 0xA0}, {}},
      {"phase 2, last group whole",
       {0x21, 0x12, 0x34, 0x40},
       0x01,
       0x40,
       2,
       {0x00, 0x01, 0x33, 0xA0},
       {}},
  };
  for (const PackCase &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.five.empty()) {
      EXPECT_EQ(Pack(PackFiveLevel, c.span, c.first, c.last, c.offset), c.five);
      // The reference packer must meet the same worked bytes, because the random tests below take
      // its output as the expected result.
      EXPECT_EQ(reference::ReferenceLevelPack(1, c.span, c.first, c.last, c.offset), c.five);
    }
    if (!c.six.empty()) {
      EXPECT_EQ(Pack(PackSixLevel, c.span, c.first, c.last, c.offset), c.six);
      EXPECT_EQ(reference::ReferenceLevelPack(2, c.span, c.first, c.last, c.offset), c.six);
    }
  }
}

TEST(LevelPack, PackerChosenByPlaneCoding) {
  EXPECT_EQ(LevelPackerFor(PlaneCoding::FiveLevel), &PackFiveLevel);
  EXPECT_EQ(LevelPackerFor(PlaneCoding::SixLevel), &PackSixLevel);
  // 0 and 3 lie directly beside the two level-coded values, 1 and 2.
  for (int16_t type : {0, 3, -1, 255})
    EXPECT_EQ(LevelPackerFor(static_cast<PlaneCoding>(type)), nullptr) << type;
}

TEST(LevelPack, OutOfRangeArgumentsWriteNothing) {
  const uint8_t span[3] = {0x12, 0x34, 0x40};
  const EdgeBytes edges{0x12, 0x40};
  for (LevelPacker pack : {PackFiveLevel, PackSixLevel}) {
    // The initialiser sets only out[0] to 0xEE and the other bytes to zero, so the marker sits
    // where output would begin.
    uint8_t out[8] = {0xEE};
    EXPECT_EQ(pack(out, span, 0, &edges, 0), 0);
    EXPECT_EQ(pack(out, span, -3, &edges, 0), 0);
    EXPECT_EQ(pack(out, span, 3, &edges, -1), 0);
    EXPECT_EQ(pack(out, span, 3, nullptr, 0), 0);
    EXPECT_EQ(out[0], 0xEE);
  }
}

// Table entries follow their rules everywhere, not only at the spot checks.
TEST(LevelCodes, FiveLevelPairCodesFollowTheRule) {
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      // Pairs with a pixel above 4 keep code 0, the same code as the valid pair 0,0.
      int code = 0;
      // The 25 valid pairs get distinct codes: 0 to 15 when both are below 4, 16 to 19 for a
      // leading 4, 20 for 4,4 and 24 to 27 for a trailing 4. For example 3,4 gives 27.
      if (a <= 4 && b <= 4)
        code = a == 4 ? (b == 4 ? 20 : 16 + b) : (b == 4 ? 24 + a : 4 * a + b);
      // The shift leaves the low three bits free for the third pixel of the output byte.
      EXPECT_EQ(FiveLevelPairCodes[a << 4 | b], code << 3) << a << "," << b;
    }
}

// Random span contents (valid or not) at random offsets, against the packer
// worked out pixel by pixel.
TEST(LevelPack, AgreesWithPixelByPixelPackerOnRandomSpans) {
  for (int trial = 0; trial < 4000; ++trial) {
    // Seeding per trial lets a failing trial be repeated alone from its number.
    std::mt19937 rng(1234 + trial);
    const int planeType = 1 + trial % 2;
    const size_t n = 1 + rng() % (rng() % 4 == 0 ? 400 : 10);
    const auto offset = static_cast<int16_t>(rng() % 50);
    // Half the trials draw from all 16 nibble values, so invalid levels occur; the others stay
    // within the plane's valid levels.
    const int maxLevel = rng() % 2 ? 16 : planeType == 1 ? 5 : 6;
    Bytes span(n);
    for (auto &b : span)
      b = static_cast<uint8_t>((rng() % maxLevel) << 4 | rng() % maxLevel);
    // One trial in eight clears the first pixel, as for a span starting in mid-byte, which may
    // leave the edge 0; otherwise the set low bit keeps it nonzero.
    const auto first = static_cast<uint8_t>(rng() % 8 == 0 ? span[0] & 0x0F : span[0] | 1);
    const auto last = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : span[n - 1] & 0xF0);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " offset " << offset);
    const Bytes got =
        Pack(LevelPackerFor(static_cast<PlaneCoding>(planeType)), span, first, last, offset);
    ASSERT_EQ(got, reference::ReferenceLevelPack(planeType, span, first, last, offset));
    // Pack leaves room beyond the bound, so its own check would not notice a result that is too
    // long for it.
    ASSERT_LE(got.size(), LevelPackBound(n));
  }
}

// Every group of valid pixels comes back from the unpacker.
TEST(LevelPack, EveryValidGroupUnpacksToItsPixels) {
  for (int planeType : {1, 2}) {
    const int levels = planeType == 1 ? 5 : 6;
    int px[6] = {};
    for (int g = 0; g < levels * levels * levels * levels * levels * levels; ++g) {
      // The digits of g in base levels are the pixels, lowest digit first: g = 7 with five levels
      // gives 2, 1, 0, 0, 0, 0, so the span is 21 00 00.
      for (int k = 0, v = g; k < 6; ++k, v /= levels)
        px[k] = v % levels;
      const Bytes span = {static_cast<uint8_t>(px[0] << 4 | px[1]),
                          static_cast<uint8_t>(px[2] << 4 | px[3]),
                          static_cast<uint8_t>(px[4] << 4 | px[5])};
      uint8_t out[2];
      const EdgeBytes edges{span[0], 0};
      ASSERT_EQ(LevelPackerFor(static_cast<PlaneCoding>(planeType))(out, span.data(), 3, &edges, 0),
                2);
      uint8_t back[3];
      (planeType == 1 ? stream::UnpackFiveLevelGroup : stream::UnpackSixLevelGroup)(out[0], out[1],
                                                                                    back);
      ASSERT_EQ(Bytes(back, back + 3), span) << "plane type " << planeType << " group " << g;
    }
  }
}

// A line of valid pixels through the span search, the packer (behind its zero
// lead) and the unpacker gives back exactly the segment's pixels.
TEST(LevelPack, PackedSpanOfValidPixelsRoundTrips) {
  for (int trial = 0; trial < 3000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int planeType = 1 + trial % 2;
    const int levels = planeType == 1 ? 5 : 6;
    const size_t bytes = 1 + rng() % 200;
    Bytes line(bytes, 0);
    // About a third of the bytes stay zero, which gives the span search blank ends to trim and
    // gaps to keep.
    for (auto &b : line)
      if (rng() % 3 != 0)
        b = static_cast<uint8_t>((rng() % levels) << 4 | rng() % levels);
    const int pixels = static_cast<int>(bytes) * 2;
    const auto s = static_cast<int16_t>(rng() % pixels);
    // The segment may be empty but ends no later than the line.
    const auto count = static_cast<int16_t>(rng() % (pixels - s + 1));

    // Even pixels sit in the high nibble, so a segment that starts or ends in mid-byte keeps only
    // its own half of that byte.
    Bytes want(bytes, 0);
    for (int i = s; i < s + count; ++i)
      want[i / 2] |= line[i / 2] & (i % 2 == 0 ? 0xF0 : 0x0F);

    // Both are in-out: they go in as the first pixel and pixel count, and come back as the first
    // byte's index and the number of bytes between the edges.
    int16_t start = s, middle = count;
    EdgeBytes edges{};
    ASSERT_EQ(ByteSpanOf(line.data(), 4, &start, &middle, &edges), Status::Ok);
    // A zero first edge means no ink was found, so there is nothing to pack.
    if (edges.first == 0)
      continue;
    const size_t n = 1 + static_cast<size_t>(middle) + (edges.last != 0 ? 1 : 0);
    // Each whole group before the span takes two zero bytes: start 7 gives four, and the packer
    // itself covers the one remaining byte of offset.
    Bytes row(static_cast<size_t>(start / 3 * 2), 0); // the zero lead
    const Bytes span(line.begin() + start, line.begin() + start + static_cast<long>(n));
    const Bytes packed = Pack(LevelPackerFor(static_cast<PlaneCoding>(planeType)), span,
                              edges.first, edges.last, start);
    row.insert(row.end(), packed.begin(), packed.end());

    Bytes got = stream::UnpackLevels(row, planeType);
    ASSERT_GE(got.size(), static_cast<size_t>(start) + n);
    // Unpacking yields whole groups of three bytes, so the result can run past the line, where it
    // must be blank.
    for (size_t i = bytes; i < got.size(); ++i)
      ASSERT_EQ(got[i], 0) << "ink past the line's end, trial " << trial;
    // This cuts the padding or, when the ink ends early, fills the blank rest of the line with
    // zeros.
    got.resize(bytes);
    ASSERT_EQ(got, want) << "trial " << trial << " plane type " << planeType;
  }
}

// The span against a guard page at either end, the output exactly as long as
// what is written.
TEST(LevelPack, TouchesOnlyTheSpanAndTheOutput) {
  for (int trial = 0; trial < 1000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int planeType = 1 + trial % 2;
    const size_t n = 1 + rng() % 20;
    const auto offset = static_cast<int16_t>(rng() % 7);
    Bytes span(n);
    for (auto &b : span)
      b = static_cast<uint8_t>(rng());
    const uint8_t first = static_cast<uint8_t>(span[0] | 1);
    const uint8_t last = rng() % 2 ? 0 : static_cast<uint8_t>(span[n - 1] | 0x10);
    const Bytes want = reference::ReferenceLevelPack(planeType, span, first, last, offset);
    for (auto guard : {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before}) {
      GuardedBuffer in(n, guard);
      std::memcpy(in.data(), span.data(), n);
      // With no spare room, even a zero byte that is written and then left out of the returned
      // length would hit the guard.
      GuardedBuffer out(want.size(), guard);
      const EdgeBytes edges{first, last};
      const uint16_t written = LevelPackerFor(static_cast<PlaneCoding>(planeType))(
          out.data(), in.data(), static_cast<int16_t>(n), &edges, offset);
      ASSERT_EQ(written, want.size());
      ASSERT_EQ(Bytes(out.data(), out.data() + written), want) << "trial " << trial;
    }
  }
}

// This matches the packer's dropped zero byte: the absent second byte reads as 0, so 48 alone
// still yields a full group.
TEST(UnpackLevels, OddTrailingByteIsAFirstOutputByte) {
  // 33 A0 | 48: groups 12 34 40 and 21 00 00.
  EXPECT_EQ(stream::UnpackLevels(Bytes{0x33, 0xA0, 0x48}, 1),
            (Bytes{0x12, 0x34, 0x40, 0x21, 0x00, 0x00}));
  EXPECT_EQ(stream::UnpackLevels(Bytes{0x2F, 0xCF, 0x15}, 2),
            (Bytes{0x12, 0x34, 0x50, 0x21, 0x00, 0x00}));
  // Plane type 0 has no level coding, so nothing is unpacked.
  EXPECT_TRUE(stream::UnpackLevels(Bytes{0x33}, 0).empty());
}

} // namespace
} // namespace inkband
