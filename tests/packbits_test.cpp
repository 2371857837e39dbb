// Row coder: the printer's exact bytes on worked examples, agreement with the
// step-by-step coder, round trips and limits on generated rows, and no access
// outside the given input and output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/packbits.h"
#include "reference/packbits_reference.h"
#include "stream/decode.h"
#include "support/guarded_buffer.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::GuardedBuffer;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Repeat(size_t n, uint8_t d) { return Bytes(n, d); }
// n distinct bytes (neighbours always differ) from `from` on.
Bytes Counting(size_t n, uint8_t from = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(from + i);
  return out;
}

// Codes a row and checks that the coder stays within the length it returns: the buffer has 16
// spare bytes and is filled with 0xEE, so a different value after byte n betrays a stray write.
// The length is passed as 16 bits, so a row may have at most 65535 bytes.
Bytes Encode(const Bytes &in) {
  Bytes out(PackBitsBound(in.size()) + 16, 0xEE);
  const uint16_t n = PackBitsEncode(out.data(), in.data(), static_cast<uint16_t>(in.size()));
  for (size_t i = n; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written past the returned length";
  out.resize(n);
  return out;
}

TEST(PackBitsEncode, WorkedExamples) {
  struct Case {
    const char *what;
    Bytes in, out;
  };
  // A count byte c below 0x80 is followed by c + 1 literal bytes; one above 0x80 repeats the next
  // byte 257 - c times, so 0xFE means three copies and 0x81 the maximum of 128. A pair joins an
  // open literal of up to 125 bytes: 125 + 2 + 1 fills it to 128, count 0x7F. After 126 bytes the
  // literal is closed with 0x7D and the pair opens a new one, although it would still fit.
  const Case cases[] = {
      {"runs and a single",
       {0x00, 0x00, 0x00, 0x05, 0x06, 0x06, 0x06},
       {0xFE, 0x00, 0x00, 0x05, 0xFE, 0x06}},
      {"pair joins the open literal", {0x01, 0x02, 0x02, 0x03}, {0x03, 0x01, 0x02, 0x02, 0x03}},
      {"two pairs join",
       {0x01, 0x02, 0x02, 0x03, 0x03, 0x04},
       {0x05, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04}},
      {"pair without literal is a repeat", {0x02, 0x02, 0x01}, {0xFF, 0x02, 0x00, 0x01}},
      {"run of three closes the literal",
       {0x01, 0x02, 0x02, 0x02, 0x03, 0x03, 0x04},
       {0x00, 0x01, 0xFE, 0x02, 0xFF, 0x03, 0x00, 0x04}},
      {"130 equal", Repeat(130, 7), {0x81, 0x07, 0xFF, 0x07}},
      {"129 equal", Repeat(129, 7), {0x81, 0x07, 0x00, 0x07}},
      {"256 equal", Repeat(256, 7), {0x81, 0x07, 0x81, 0x07}},
      {"257 equal", Repeat(257, 7), {0x81, 0x07, 0x81, 0x07, 0x00, 0x07}},
      {"leftover starts a literal",
       Cat({{0x01}, Repeat(129, 7), {0x02}}),
       {0x00, 0x01, 0x81, 0x07, 0x01, 0x07, 0x02}},
      {"literal closes at 128", Counting(130), Cat({{0x7F}, Counting(128), {0x01, 0x80, 0x81}})},
      {"pair joins at 125", Cat({Counting(125, 1), {0x99, 0x99, 0x01}}),
       Cat({{0x7F}, Counting(125, 1), {0x99, 0x99, 0x01}})},
      {"pair opens a new literal at 126", Cat({Counting(126, 1), {0x99, 0x99, 0x01}}),
       Cat({{0x7D}, Counting(126, 1), {0x02, 0x99, 0x99, 0x01}})},
      {"pair after a closed literal", Cat({Counting(128, 1), {0x99, 0x99}}),
       Cat({{0x7F}, Counting(128, 1), {0xFF, 0x99}})},
      {"single byte", {0x05}, {0x00, 0x05}},
      {"empty", {}, {}},
      // A new literal opened by a pair fills up to 128 and closes again.
      {"literal from a pair closes at 128", Cat({Counting(126, 1), {0x99, 0x99}, Counting(127, 1)}),
       Cat({{0x7D}, Counting(126, 1), {0x7F, 0x99, 0x99}, Counting(126, 1), {0x00, 0x7F}})},
      {"pair at the very end joins", {0x01, 0x02, 0x03, 0x03}, {0x03, 0x01, 0x02, 0x03, 0x03}},
      {"zero bytes are ordinary", {0x00, 0x01, 0x00}, {0x02, 0x00, 0x01, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encode(c.in), c.out);
    // The reference coder must give the same bytes, since the generated rows below rely on it for
    // their expected output.
    EXPECT_EQ(reference::ReferencePackBits(c.in), c.out);
  }
}

TEST(PackBitsEncode, EmptyInputWritesNothing) {
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const uint8_t in[1] = {0x42};
  EXPECT_EQ(PackBitsEncode(out, in, 0), 0);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(EncodeZeroRun, WorkedExamples) {
  struct Case {
    int16_t count;
    Bytes out;
  };
  // The run is cut into repeats of at most 128: 300 is 128 + 128 + 44, and 257 - 44 is 0xD5. A
  // single zero left over, as in 129, becomes a literal of one byte. Zero and negative counts
  // write nothing.
  const Case cases[] = {
      {1, {0x00, 0x00}},
      {2, {0xFF, 0x00}},
      {5, {0xFC, 0x00}},
      {128, {0x81, 0x00}},
      {129, {0x81, 0x00, 0x00, 0x00}},
      {300, {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
      {0, {}},
      {-1, {}},
      {-32768, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    // The longest expected code has 6 bytes, so out[n] below is still inside the buffer.
    Bytes out(8, 0xEE);
    const uint16_t n = EncodeZeroRun(out.data(), c.count);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.out);
    EXPECT_EQ(out[n], 0xEE);
  }
}

TEST(EncodeZeroRun, EqualsCodingThatManyZeroBytes) {
  std::vector<int16_t> counts;
  for (int16_t n = 1; n <= 1100; ++n)
    counts.push_back(n);
  for (int16_t n : {4095, 4096, 4097, 16384, 32767})
    counts.push_back(n);
  for (int16_t n : counts) {
    SCOPED_TRACE(n);
    const Bytes zeros(static_cast<size_t>(n), 0);
    // The buffer has exactly ZeroRunBound bytes and the length must equal it, so for zero runs the
    // bound is the exact size: two bytes for every 128 zeros begun, for example 66 for 4097.
    GuardedBuffer out(ZeroRunBound(static_cast<size_t>(n)));
    const uint16_t len = EncodeZeroRun(out.data(), n);
    ASSERT_EQ(len, ZeroRunBound(static_cast<size_t>(n)));
    ASSERT_EQ(Bytes(out.data(), out.data() + len), Encode(zeros));
  }
}

// Rows that exercise every rule: runs of 1, 2, 3 and around 128, literals
// around 125..128 bytes, zero stretches, from a small or a full alphabet.
Bytes GeneratedRow(std::mt19937 &rng) {
  // One row in four may reach 4999 bytes, the others 599. Pieces are appended whole, so a row can
  // end up longer than its target.
  const size_t target = rng() % 4 == 0 ? rng() % 5000 : rng() % 600;
  // With only three values, neighbouring pieces often hold the same byte and merge into longer
  // runs.
  const int alphabet = rng() % 3 == 0 ? 3 : 256;
  Bytes row;
  while (row.size() < target) {
    const uint8_t d = static_cast<uint8_t>(rng() % alphabet);
    size_t len;
    switch (rng() % 8) {
    case 0:
      len = 2;
      break;
    case 1:
      len = 3;
      break;
    case 2:
      // 120 to 259 equal bytes, which covers the splits at 128 and at 256.
      len = 120 + rng() % 140;
      break;
    case 3:
      // May be 0; the piece is then empty and the loop simply goes on.
      len = rng() % 40;
      break;
    default:
      len = 1;
      break;
    }
    if (rng() % 16 == 0) {
      row.insert(row.end(), len + rng() % 300, 0); // blank stretch
      continue;
    }
    if (rng() % 3 == 0) {
      // The limit is drawn again on each pass, so the literal ends at the first draw that does not
      // exceed i, after 120 to 131 bytes.
      for (size_t i = 0; i < 120 + rng() % 12; ++i) // a literal of about 128 bytes
        row.push_back(static_cast<uint8_t>(rng()));
    }
    row.insert(row.end(), len, d);
  }
  return row;
}

// Splits the code into units; no count byte may be 0x80.
void ExpectWellFormed(const Bytes &code) {
  size_t i = 0;
  while (i < code.size()) {
    ASSERT_NE(code[i], 0x80) << "count byte 0x80 at " << i;
    // A literal unit takes its count byte plus count + 1 data bytes, so 0x03 advances by 5; a
    // repeat always takes 2.
    i += code[i] < 0x80 ? code[i] + 2u : 2u;
  }
  // i runs past the end when the last count byte promises more data than is left.
  ASSERT_EQ(i, code.size()) << "last unit truncated";
}

TEST(PackBitsEncode, GeneratedRowsRoundTripWithinTheBound) {
  for (int trial = 0; trial < 3000; ++trial) {
    // Each trial has its own seed, so a failing one can be repeated without running those before
    // it.
    std::mt19937 rng(1234 + trial);
    const Bytes row = GeneratedRow(rng);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " length " << row.size());
    const Bytes code = Encode(row);
    ASSERT_EQ(code, reference::ReferencePackBits(row));
    // The bound is written out here, one extra byte for every 126 input bytes begun, so that the
    // test does not depend on PackBitsBound.
    ASSERT_LE(code.size(), row.size() + (row.size() + 125) / 126);
    ExpectWellFormed(code);
    const auto decoded = stream::PackBitsDecode(code);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->consumed, code.size());
    ASSERT_EQ(decoded->bytes, row);
  }
}

TEST(PackBitsEncode, WorstCaseReachesTheBound) {
  // Literals of 126 bytes, each ended by a pair that can no longer join and so
  // opens the next: every 126 input bytes cost one count byte.
  Bytes row = Counting(126, 1);
  for (int k = 0; k < 40; ++k) {
    row.push_back(0xF0);
    row.push_back(0xF0);
    // The values run from k + 1 to k + 124, at most 163, so they never touch 0xF0 and lengthen a
    // pair into a run of three.
    const Bytes lit = Counting(124, static_cast<uint8_t>(k + 1));
    row.insert(row.end(), lit.begin(), lit.end());
  }
  const Bytes code = Encode(row);
  // The row has 41 * 126 = 5166 bytes and needs 41 count bytes, 5207 in all.
  EXPECT_EQ(code.size(), PackBitsBound(row.size()));
  EXPECT_EQ(stream::PackBitsDecode(code)->bytes, row);
}

TEST(PackBitsEncode, LongestInputRoundTrips) {
  std::mt19937 rng(1234);
  // The longest row a 16-bit length can describe. About three bytes in four are zero, so it
  // compresses and the length of its code fits the 16-bit return value.
  Bytes row(0xFFFF);
  for (auto &b : row)
    b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
  const Bytes code = Encode(row);
  ASSERT_EQ(code, reference::ReferencePackBits(row));
  EXPECT_EQ(stream::PackBitsDecode(code)->bytes, row);
}

// Input against a guard page at either end, output exactly as long as the code.
TEST(PackBitsEncode, TouchesOnlyItsInputAndOutput) {
  for (int trial = 0; trial < 400; ++trial) {
    std::mt19937 rng(1234 + trial);
    Bytes row = GeneratedRow(rng);
    // A target of 0 gives an empty row; one byte is added so that both guarded buffers have
    // something to hold.
    if (row.empty())
      row.push_back(static_cast<uint8_t>(rng()));
    const Bytes want = reference::ReferencePackBits(row);
    for (auto guard : {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before}) {
      GuardedBuffer in(row.size(), guard);
      std::memcpy(in.data(), row.data(), row.size());
      GuardedBuffer out(want.size(), guard);
      const uint16_t n = PackBitsEncode(out.data(), in.data(), static_cast<uint16_t>(row.size()));
      ASSERT_EQ(n, want.size());
      ASSERT_EQ(Bytes(out.data(), out.data() + n), want) << "trial " << trial;
    }
  }
}

} // namespace
} // namespace inkband
