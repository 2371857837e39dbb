// Span search: worked examples, every failure rule, agreement with a
// pixel-by-pixel search on generated lines, and no read outside the segment.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/ink_span.h"
#include "reference/naive_span.h"
#include "support/guarded_buffer.h"

namespace inkband {
namespace {

using reference::NaiveByteSpan;
using reference::NaiveInkSpan;
using test::GuardedBuffer;

// One line, a segment of it in pixels, and what both searches must give. FindInkSpan answers in
// pixels; ByteSpanOf answers with the index of the first inked byte and the number of bytes taken
// unchanged after it. last is 0 when the ink ends in the first byte, or exactly at a byte's end,
// where that byte counts as a middle one.
struct SpanCase {
  std::vector<uint8_t> line;
  int16_t bpp, start, count;
  int16_t findStart, findCount; // FindInkSpan
  int16_t byteStart, byteCount; // ByteSpanOf
  uint8_t first, last;
};

TEST(InkSpan, WorkedExamples) {
  // Trace of the row with start 20 and count 36: 3C inks pixels 18 to 21, of which 20 and 21
  // remain, so first is 0C in byte 2. The ink runs on to pixel 40, the top bit of 80 in byte 5,
  // which gives 21 pixels, two middle bytes FF and last 80.
  const SpanCase cases[] = {
      {{0x00, 0x3C, 0x00, 0xF0}, 1, 0, 32, 10, 18, 1, 1, 0x3C, 0xF0},
      {{0x80, 0x01}, 1, 0, 16, 0, 16, 0, 1, 0x80, 0x00}, // 01 is a middle byte
      {{0x00, 0x01}, 1, 0, 16, 15, 1, 1, 0, 0x01, 0x00},
      {{0xFF, 0xFF}, 1, 3, 4, 3, 4, 0, 0, 0x1E, 0x00}, // both masks in one byte
      {{0x6C}, 2, 1, 2, 1, 2, 0, 0, 0x2C, 0x00},       // ink before the segment cleared
      {{0x30, 0x00, 0x0C}, 2, 0, 12, 1, 10, 0, 1, 0x30, 0x0C},
      {{0x30, 0x00, 0x0C}, 2, 2, 8, 2, 0, 0, 0, 0x00, 0x00}, // ink only outside: blank
      {{0x05}, 4, 0, 2, 1, 1, 0, 0, 0x05, 0x00},
      {{0x00, 0xFF, 0x00}, 8, 0, 3, 1, 1, 1, 0, 0xFF, 0x00},
      {{0xFF, 0xFF}, 1, 5, 0, 5, 0, 0, 0, 0x00, 0x00}, // count 0
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, 1, 0, 64, 43, 1, 5, 0, 0x10, 0x00},
      {{0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x80, 0x00}, 1, 0, 56, 18, 23, 2, 2, 0x3C, 0x80},
      {{0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x80, 0x00}, 1, 0, 40, 18, 22, 2, 2, 0x3C, 0x00},
      {{0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x80, 0x00}, 1, 20, 36, 20, 21, 2, 2, 0x0C, 0x80},
      {{0x0F, 0xF0}, 4, 1, 2, 1, 2, 0, 0, 0x0F, 0xF0}, // span across one byte boundary
      {{0x81, 0x00, 0x00, 0x81}, 1, 1, 30, 7, 18, 0, 2, 0x01, 0x80},
  };
  for (const SpanCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "bpp " << c.bpp << " start " << c.start << " count "
                                      << c.count << " first byte " << int{c.line[0]});
    int16_t start = c.start, count = c.count;
    ASSERT_EQ(FindInkSpan(c.line.data(), c.bpp, &start, &count), Status::Ok);
    EXPECT_EQ(start, c.findStart);
    EXPECT_EQ(count, c.findCount);

    start = c.start;
    count = c.count;
    // Values other than 0 show whether the call really writes both edges, also where 0 is
    // expected.
    EdgeBytes edges{0xAA, 0xAA};
    ASSERT_EQ(ByteSpanOf(c.line.data(), c.bpp, &start, &count, &edges), Status::Ok);
    EXPECT_EQ(start, c.byteStart);
    EXPECT_EQ(count, c.byteCount);
    EXPECT_EQ(edges.first, c.first);
    EXPECT_EQ(edges.last, c.last);
  }
}

TEST(InkSpan, BadArgumentsFailAndLeaveStartAndCountUnchanged) {
  std::vector<uint8_t> line(0x1000, 0xFF);
  struct Bad {
    int16_t bpp, start, count;
  };
  // The depth is checked even for an empty segment, as {3, 0, 0} shows. In the last two rows each
  // value fits int16_t, but the end, 0x8010 or 0x8000, lies beyond 0x7FFF.
  const Bad cases[] = {{0, 0, 8},   {3, 0, 8},         {5, 0, 8},     {6, 0, 8},  {7, 0, 8},
                       {16, 0, 8},  {-1, 0, 8},        {3, 0, 0},     {1, -1, 8}, {1, 0, -1},
                       {1, -8, 16}, {1, 0x7FF0, 0x20}, {1, 0x7FFF, 1}};
  for (const Bad &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "bpp " << c.bpp << " start " << c.start << " count " << c.count);
    int16_t start = c.start, count = c.count;
    EXPECT_EQ(FindInkSpan(line.data(), c.bpp, &start, &count), Status::StepFailed);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(count, c.count);

    // On these failures ByteSpanOf must clear the edges, so they start as something else. start
    // and count need no reset, as the call before had to leave them alone.
    EdgeBytes edges{0xAA, 0xAA};
    EXPECT_EQ(ByteSpanOf(line.data(), c.bpp, &start, &count, &edges), Status::StepFailed);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(edges.first, 0);
    EXPECT_EQ(edges.last, 0);
  }
}

TEST(InkSpan, SegmentEndingAt7FFFIsAccepted) {
  std::vector<uint8_t> line(0x1000, 0xFF);
  // 0 + 0x7FFF is the largest end allowed. At 1 bpp its last pixel, 0x7FFE, lies in byte 0xFFF,
  // the last of the 0x1000 bytes.
  int16_t start = 0, count = 0x7FFF;
  ASSERT_EQ(FindInkSpan(line.data(), 1, &start, &count), Status::Ok);
  EXPECT_EQ(count, 0x7FFF);

  line.assign(0x1000, 0);
  // Byte 0xFFF starts at pixel 0x7FF8, and 0x02 is its seventh pixel, hence 0x7FFE.
  line[0xFFF] = 0x02; // pixel 0x7FFE
  start = 0x7FF0;
  count = 0x0F;
  ASSERT_EQ(FindInkSpan(line.data(), 1, &start, &count), Status::Ok);
  EXPECT_EQ(start, 0x7FFE);
  EXPECT_EQ(count, 1);
  start = 0x7FF0;
  count = 0x0F;
  EdgeBytes edges{};
  ASSERT_EQ(ByteSpanOf(line.data(), 1, &start, &count, &edges), Status::Ok);
  EXPECT_EQ(start, 0xFFF);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(edges.first, 0x02);
  EXPECT_EQ(edges.last, 0);
}

TEST(InkSpan, NullAddressesFail) {
  const uint8_t line[2] = {0xFF, 0xFF};
  int16_t start = 1, count = 4;
  EdgeBytes edges{0xAA, 0xBB};
  EXPECT_EQ(FindInkSpan(nullptr, 1, &start, &count), Status::StepFailed);
  EXPECT_EQ(FindInkSpan(line, 1, nullptr, &count), Status::StepFailed);
  EXPECT_EQ(FindInkSpan(line, 1, &start, nullptr), Status::StepFailed);
  // A null line, start or count address touches nothing, the edges included.
  EXPECT_EQ(ByteSpanOf(nullptr, 1, &start, &count, &edges), Status::StepFailed);
  EXPECT_EQ(ByteSpanOf(line, 1, nullptr, &count, &edges), Status::StepFailed);
  EXPECT_EQ(ByteSpanOf(line, 1, &start, nullptr, &edges), Status::StepFailed);
  EXPECT_EQ(edges.first, 0xAA);
  EXPECT_EQ(edges.last, 0xBB);
  // A null edges address fails as well, and start and count still hold their first values after
  // all these calls.
  EXPECT_EQ(ByteSpanOf(line, 1, &start, &count, nullptr), Status::StepFailed);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(count, 4);
}

// Random line of `bytes` bytes: mostly blank, with a few inked stretches.
std::vector<uint8_t> SparseLine(std::mt19937 &rng, size_t bytes) {
  std::vector<uint8_t> line(bytes, 0);
  const int stretches = static_cast<int>(rng() % 4);
  // Testing bytes keeps the modulo from dividing by zero on an empty line. Stretches may overlap,
  // and one near the end is cut off there.
  for (int s = 0; s < stretches && bytes > 0; ++s) {
    const size_t at = rng() % bytes;
    const size_t len = 1 + rng() % 6;
    for (size_t i = at; i < std::min(bytes, at + len); ++i)
      line[i] = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 1u << (rng() % 8));
  }
  return line;
}

// Checks both searches on one segment against the naive ones; the segment must lie inside the
// line. A failed ASSERT leaves only this function, so a caller that wants to stop must ask
// HasFatalFailure itself.
void ExpectMatchesNaive(const uint8_t *line, int16_t bpp, int16_t s, int16_t n) {
  SCOPED_TRACE(::testing::Message() << "bpp " << bpp << " start " << s << " count " << n);
  const auto px = NaiveInkSpan(line, bpp, s, n);
  int16_t start = s, count = n;
  ASSERT_EQ(FindInkSpan(line, bpp, &start, &count), Status::Ok);
  EXPECT_EQ(start, px.start);
  EXPECT_EQ(count, px.count);

  const auto bytes = NaiveByteSpan(line, bpp, s, n);
  start = s;
  count = n;
  EdgeBytes edges{0xAA, 0xAA};
  ASSERT_EQ(ByteSpanOf(line, bpp, &start, &count, &edges), Status::Ok);
  EXPECT_EQ(start, bytes.start);
  EXPECT_EQ(count, bytes.count);
  EXPECT_EQ(edges.first, bytes.first);
  EXPECT_EQ(edges.last, bytes.last);
  // first tells the caller whether the segment has any ink: it is 0 exactly when no inked pixel
  // was found.
  EXPECT_EQ(edges.first != 0, px.count != 0);
}

TEST(InkSpan, AgreesWithPixelByPixelSearchOnRandomLines) {
  const int16_t depths[] = {1, 2, 4, 8};
  for (int trial = 0; trial < 3000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int16_t bpp = depths[rng() % 4];
    const int perByte = 8 / bpp;
    const size_t bytes = 1 + rng() % 300;
    const auto line = SparseLine(rng, bytes);
    const int pixels = static_cast<int>(bytes) * perByte;
    // s stays below the line's end and n may reach it, so empty segments occur. With 300 bytes at
    // 1 bpp there are 2400 pixels, well within int16_t.
    const auto s = static_cast<int16_t>(rng() % pixels);
    const auto n = static_cast<int16_t>(rng() % (pixels - s + 1));
    ExpectMatchesNaive(line.data(), bpp, s, n);
    if (HasFatalFailure())
      return;
  }
}

TEST(InkSpan, AgreesWithPixelByPixelSearchOnEverySegmentOfShortLines) {
  const int16_t depths[] = {1, 2, 4, 8};
  for (int trial = 0; trial < 40; ++trial) {
    std::mt19937 rng(1234 + trial);
    std::vector<uint8_t> line(4);
    // About half the bytes are 0, and in the others each bit is set one time in four, so short
    // lines keep blank stretches.
    for (auto &b : line)
      b = static_cast<uint8_t>(rng() % 2 ? 0 : rng() & rng());
    for (int16_t bpp : depths) {
      const int pixels = 4 * 8 / bpp;
      // Starts at the line's end are included, with n 0 only. At 1 bpp the 32 pixels give 33 * 34
      // / 2 = 561 segments.
      for (int16_t s = 0; s <= pixels; ++s)
        for (int16_t n = 0; s + n <= pixels; ++n)
          ExpectMatchesNaive(line.data(), bpp, s, n);
    }
  }
}

// The caller rebuilds the span from the results: zero bytes in front, `first`,
// the middle bytes from the line, then `last` when not 0. That must equal the
// line with every pixel outside the segment cleared.
TEST(InkSpan, RebuiltSpanEqualsTheSegmentsPixels) {
  const int16_t depths[] = {1, 2, 4, 8};
  for (int trial = 0; trial < 2000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int16_t bpp = depths[rng() % 4];
    const int perByte = 8 / bpp;
    const size_t bytes = 1 + rng() % 64;
    std::vector<uint8_t> line(bytes);
    for (auto &b : line)
      b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
    const int pixels = static_cast<int>(bytes) * perByte;
    const auto s = static_cast<int16_t>(rng() % pixels);
    const auto n = static_cast<int16_t>(rng() % (pixels - s + 1));

    std::vector<uint8_t> want(bytes, 0);
    for (int i = s; i < s + n; ++i) {
      // The leftmost pixel sits in the highest bits: at 2 bpp pixel 5 is the second of its byte,
      // so the shift is 8 - 2 * 2 = 4.
      const int shift = 8 - bpp * (i % perByte + 1);
      want[i / perByte] |= static_cast<uint8_t>(reference::PixelAt(line.data(), bpp, i) << shift);
    }

    int16_t start = s, count = n;
    EdgeBytes edges{};
    ASSERT_EQ(ByteSpanOf(line.data(), bpp, &start, &count, &edges), Status::Ok);
    std::vector<uint8_t> got;
    // With first 0 the segment is blank; got stays empty and the resize below makes it all zeros.
    if (edges.first != 0) {
      got.assign(static_cast<size_t>(start), 0);
      got.push_back(edges.first);
      // The middle bytes are copied without a mask, so the result is right only if they lie wholly
      // inside the segment.
      got.insert(got.end(), line.begin() + start + 1, line.begin() + start + 1 + count);
      if (edges.last != 0)
        got.push_back(edges.last);
    }
    // Must come before the resize, which would cut a rebuilt span that is too long.
    ASSERT_LE(got.size(), bytes);
    got.resize(bytes, 0);
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

// The line is cut to just the bytes that hold the segment's pixels, placed
// against a guard page at either end: reading any other byte faults.
TEST(InkSpan, ReadsOnlyTheSegmentsBytes) {
  const int16_t depths[] = {1, 2, 4, 8};
  for (int trial = 0; trial < 1500; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int16_t bpp = depths[rng() % 4];
    const int perByte = 8 / bpp;
    const int s = static_cast<int>(rng() % 200);
    const int n = 1 + static_cast<int>(rng() % 200);
    const int firstByte = s / perByte;
    // At 2 bpp s 5 and n 6 cover pixels 5 to 10, in bytes 1 and 2: 10 / 4 - 1 + 1 = 2 bytes.
    const size_t bytes = static_cast<size_t>((s + n - 1) / perByte - firstByte + 1);
    // Ink everywhere, none, or only in the partial end bytes (outside the segment).
    std::vector<uint8_t> full(static_cast<size_t>(firstByte) + bytes, 0);
    const int kind = trial % 3;
    for (auto &b : full)
      b = kind == 0 ? static_cast<uint8_t>(rng()) : 0;
    if (kind == 2) {
      full[firstByte] = 0xFF;
      full.back() = 0xFF;
    }
    // One guard side catches reads past the segment's last byte, the other reads before its first.
    for (auto guard : {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before}) {
      GuardedBuffer buf(bytes, guard);
      std::memcpy(buf.data(), full.data() + firstByte, bytes);
      // Addresses before the buffer are formed but never read.
      const uint8_t *line = buf.data() - firstByte;
      const auto px = NaiveInkSpan(full.data(), bpp, s, n);
      int16_t start = static_cast<int16_t>(s), count = static_cast<int16_t>(n);
      ASSERT_EQ(FindInkSpan(line, bpp, &start, &count), Status::Ok);
      EXPECT_EQ(start, px.start);
      EXPECT_EQ(count, px.count);
      start = static_cast<int16_t>(s);
      count = static_cast<int16_t>(n);
      EdgeBytes edges{};
      ASSERT_EQ(ByteSpanOf(line, bpp, &start, &count, &edges), Status::Ok);
      EXPECT_EQ(edges.first, NaiveByteSpan(full.data(), bpp, s, n).first);
    }
  }
}

} // namespace
} // namespace inkband
