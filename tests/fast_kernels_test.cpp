// The word and vector kernels against the plain byte-at-a-time versions, on
// every code path this machine can run: the printer must receive the same
// bytes whichever path coded them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel_path.h"
#include "kernels/copy_bytes.h"
#include "kernels/ink_span.h"
#include "kernels/level_groups.h"
#include "kernels/level_pack.h"
#include "kernels/packbits.h"
#include "reference/plain_coders.h"
#include "support/guarded_buffer.h"

namespace inkband {
namespace {

using reference::PlainByteSpanOf;
using reference::PlainFindInkSpan;
using reference::PlainPackBitsEncode;
using test::GuardedBuffer;

// Each TEST_P body of the suites below runs once per path: SetUp pins the path before the body and
// TearDown returns to detection, so a forced path does not carry over into a later test of the
// same process. googletest calls TearDown after a skipped or failed SetUp too.
class KernelPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
  void SetUp() override {
    // The test for support must come before the forcing: ForceKernelPath returns false for AVX2 on
    // a machine without it, which would turn a skip into a failure.
    if (GetParam() == KernelPath::Avx2 && !kernel_hooks::Avx2Supported())
      GTEST_SKIP() << "no AVX2 path on this machine or in this build";
    ASSERT_TRUE(kernel_hooks::ForceKernelPath(GetParam()));
    ASSERT_EQ(ActiveKernelPath(), GetParam());
  }
  void TearDown() override { kernel_hooks::UseDetectedKernelPath(); }
};

std::string PathName(const ::testing::TestParamInfo<KernelPath> &info) {
  return info.param == KernelPath::Avx2 ? "Avx2" : "Portable";
}

// ---------------------------------------------------------------------------
// PackBits

// Input placed against a guard page after its end, output against one after
// the coder's worst case, so that any read or write beyond them faults.
class PackBitsHarness {
public:
  PackBitsHarness() : in_(kMax), out_(PackBitsBound(kMax)) {}

  // Codes `bytes` with the kernel and the plain coder; empty when they agree.
  std::string Compare(const std::vector<uint8_t> &bytes) {
    const size_t n = bytes.size();
    // Shifts the row right so that its last byte touches the guard page: 200 bytes in a buffer of
    // 65535 start at offset 65335. An empty row gives the end address itself.
    uint8_t *in = in_.data() + in_.size() - n;
    std::copy(bytes.begin(), bytes.end(), in);
    // The room is the bound for this n, not for kMax, so a write beyond what PackBitsBound
    // promises for this length faults even on short rows.
    uint8_t *out = out_.data() + out_.size() - PackBitsBound(n);
    expected_.resize(PackBitsBound(n) + 1);
    const uint16_t want = PlainPackBitsEncode(expected_.data(), in, static_cast<uint16_t>(n));
    const uint16_t got = PackBitsEncode(out, in, static_cast<uint16_t>(n));
    // The lengths are compared first, so memcmp looks only at bytes that both coders wrote.
    if (got == want && std::memcmp(out, expected_.data(), want) == 0)
      return {};
    // Reached only on a mismatch. If one output is a prefix of the other, the scan stops at the
    // shorter length: 10 bytes against 12, equal as far as they go, report a first difference at
    // 10.
    size_t at = 0;
    while (at < std::min(got, want) && out[at] == expected_[at])
      ++at;
    return "length " + std::to_string(n) + ": wrote " + std::to_string(got) + " bytes, expected " +
           std::to_string(want) + ", first difference at " + std::to_string(at);
  }

  static constexpr size_t kMax = 65535;

private:
  GuardedBuffer in_;
  GuardedBuffer out_;
  std::vector<uint8_t> expected_;
};

// Appends n bytes none of which equals its neighbour (nor the byte before).
void AppendSingles(std::vector<uint8_t> &v, size_t n, std::mt19937 &rng) {
  for (size_t k = 0; k < n; ++k) {
    uint8_t b;
    // Comparing with v.back() covers the byte appended before this call as well, so singles after
    // a run do not lengthen it. The empty test comes first because back() needs an element.
    do
      b = static_cast<uint8_t>(rng());
    while (!v.empty() && b == v.back());
    v.push_back(b);
  }
}
// Appends one run of n equal bytes whose value differs from the byte before, so it cannot merge
// with an earlier run. With n 0 the row is unchanged, though random numbers are still drawn.
void AppendRun(std::vector<uint8_t> &v, size_t n, std::mt19937 &rng) {
  uint8_t b;
  do
    b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
  while (!v.empty() && b == v.back());
  v.insert(v.end(), n, b);
}

// Rows made of stretches a coder must decide on: singles, pairs, runs around
// the unit limits, bytes from small alphabets.
std::vector<uint8_t> RandomRow(std::mt19937 &rng) {
  std::vector<uint8_t> v;
  const size_t target = rng() % 32 == 0 ? rng() % 3000 : rng() % 200;
  // One PackBits unit holds at most 128 bytes, so 127 to 130 lie around one full unit and 255 to
  // 257 around two; 31 to 33 lie around the 32 bytes of an AVX2 register. Listing 2 three times
  // makes pairs more frequent.
  constexpr size_t kRunLengths[] = {2, 2, 2, 3, 4, 31, 32, 33, 127, 128, 129, 130, 255, 256, 257};
  while (v.size() < target) {
    switch (rng() % 6) {
    case 0:
    case 1:
      AppendSingles(v, rng() % 140, rng);
      break;
    case 2:
      AppendRun(v, 2, rng);
      break;
    case 3:
      AppendRun(v, kRunLengths[rng() % std::size(kRunLengths)], rng);
      break;
    case 4: { // a small alphabet: pairs and short runs by chance
      // With 2 to 7 values, neighbours are equal by chance between one time in two and one in
      // seven. These bytes are not compared with v.back(), so they can lengthen the run before
      // them.
      const unsigned alphabet = 2 + rng() % 6;
      for (size_t k = rng() % 200; k > 0; --k)
        v.push_back(static_cast<uint8_t>(rng() % alphabet));
      break;
    }
    default:
      AppendRun(v, 1 + rng() % 70, rng);
      break;
    }
  }
  // The last piece may go past the target. Cutting it there lets rows end in the middle of a run
  // or pair.
  v.resize(std::min(v.size(), target));
  return v;
}

class FastPackBits : public KernelPathTest {};

TEST_P(FastPackBits, EqualsPlainCoderOnMillionsOfSeededRows) {
  PackBitsHarness harness;
  size_t bytes = 0;
  for (uint32_t trial = 0; trial < 1'000'000; ++trial) {
    // A fresh generator per row means that the seed in the failure message rebuilds that row
    // without running the ones before it.
    std::mt19937 rng(1234 + trial);
    const std::vector<uint8_t> row = RandomRow(rng);
    bytes += row.size();
    const std::string fault = harness.Compare(row);
    ASSERT_TRUE(fault.empty()) << "seed " << 1234 + trial << ", " << fault;
  }
  // Guards against a generator that yields mostly tiny rows. The targets average about 143 bytes,
  // so a million rows give some 143 million.
  EXPECT_GT(bytes, 100'000'000u);
}

TEST_P(FastPackBits, EqualsPlainCoderOnPairsAtLiteralCounts124To127) {
  // A literal of k single bytes, then a pair, then what may follow it; the
  // whole shifted by a lead of singles or a run so that the decision falls
  // at every position within a vector.
  PackBitsHarness harness;
  std::mt19937 rng(1234);
  for (size_t lead = 0; lead < 70; ++lead)
    for (size_t k = 118; k <= 134; ++k)
      for (int tail = 0; tail < 5; ++tail) {
        std::vector<uint8_t> v;
        // Even leads put lead / 2 singles in front, which join the k that follow: lead 6 with k
        // 121 gives 124 single bytes before the pair. Odd leads put a run of lead / 2 + 3 there,
        // so the singles after it number just k.
        if (lead % 2 == 0)
          AppendSingles(v, lead / 2, rng);
        else
          AppendRun(v, lead / 2 + 3, rng);
        AppendSingles(v, k, rng);
        AppendRun(v, 2, rng);
        if (tail == 1)
          AppendSingles(v, 1 + rng() % 4, rng);
        if (tail == 2)
          AppendRun(v, 2, rng);
        if (tail == 3)
          AppendRun(v, 3, rng);
        if (tail == 4) {
          AppendRun(v, 2, rng);
          AppendSingles(v, 1, rng);
          AppendRun(v, 2, rng);
        }
        ASSERT_EQ(harness.Compare(v), "") << "lead " << lead << ", k " << k << ", tail " << tail;
      }
}

TEST_P(FastPackBits, EqualsPlainCoderOnRunsAroundTheUnitLimits) {
  PackBitsHarness harness;
  std::mt19937 rng(1234);
  // Adding 125 to 132 to each base puts the runs around 128, 256, 384, 512 and 1152, all multiples
  // of the 128-byte unit.
  for (size_t base : {0u, 128u, 256u, 384u, 1024u})
    for (size_t r = base + 125; r <= base + 132; ++r)
      for (size_t before = 0; before < 4; ++before)
        for (size_t after = 0; after < 4; ++after) {
          std::vector<uint8_t> v;
          AppendSingles(v, before * 37 % 131, rng);
          AppendRun(v, r, rng);
          if (after == 3)
            AppendRun(v, 2, rng);
          else
            AppendSingles(v, after, rng);
          ASSERT_EQ(harness.Compare(v), "") << "run " << r << ", before " << before;
        }
}

TEST_P(FastPackBits, EqualsPlainCoderOnAlternatingPairsAndSingles) {
  PackBitsHarness harness;
  std::mt19937 rng(1234);
  for (size_t singles = 1; singles <= 3; ++singles)
    for (size_t len = 0; len < 1200; len += 1 + len / 16) {
      std::vector<uint8_t> v;
      while (v.size() < len) {
        AppendRun(v, 2, rng);
        AppendSingles(v, singles, rng);
      }
      // The last pair and its singles may pass len, and the cut can split a pair: with one single
      // and len 4, the row is a pair, a single, and the first byte of the next pair.
      v.resize(len);
      ASSERT_EQ(harness.Compare(v), "") << "singles " << singles << ", length " << len;
    }
}

TEST_P(FastPackBits, EqualsPlainCoderOnRunsAcrossVectorBoundaries) {
  // Every run length up to 70 at every start up to 70, in rows ending at
  // every length around it: the run meets the ends of words, vectors and
  // the row itself in every way.
  PackBitsHarness harness;
  std::mt19937 rng(1234);
  for (size_t start = 0; start <= 70; ++start)
    for (size_t r = 1; r <= 70; ++r)
      for (size_t after : {0u, 1u, 2u, 5u, 33u}) {
        std::vector<uint8_t> v;
        AppendSingles(v, start, rng);
        AppendRun(v, r, rng);
        AppendSingles(v, after, rng);
        ASSERT_EQ(harness.Compare(v), "") << "start " << start << ", run " << r;
      }
}

TEST_P(FastPackBits, EqualsPlainCoderOnLongRows) {
  PackBitsHarness harness;
  for (size_t n : {4096u, 32767u, 64000u}) {
    std::mt19937 rng(1234 + static_cast<uint32_t>(n));
    // Alphabet 1 makes the whole row one run of zeros, 2 makes many short runs, and 256 leaves
    // repeats rare.
    for (unsigned alphabet : {1u, 2u, 16u, 256u}) {
      std::vector<uint8_t> v(n);
      for (auto &b : v)
        b = static_cast<uint8_t>(rng() % alphabet);
      ASSERT_EQ(harness.Compare(v), "") << "alphabet " << alphabet;
    }
  }
}

// ---------------------------------------------------------------------------
// Span search

struct SpanResult {
  Status status;
  int16_t start, count;
  EdgeBytes edges;
  Status findStatus;
  int16_t findStart, findCount;
  bool operator==(const SpanResult &o) const {
    return status == o.status && start == o.start && count == o.count &&
           edges.first == o.edges.first && edges.last == o.edges.last &&
           findStatus == o.findStatus && findStart == o.findStart && findCount == o.findCount;
  }
};

// Runs one pair of searches, kernels or plain, on the same segment. start and count are both input
// and output, so each search gets its own copy of s and c. Both must fit int16_t, which the
// callers see to.
template <class ByteSpan, class Find>
SpanResult Search(ByteSpan byteSpan, Find find, const uint8_t *line, int bpp, int s, int c) {
  // Zeroed so that edges a search leaves unwritten compare equal.
  SpanResult r{};
  r.start = static_cast<int16_t>(s);
  r.count = static_cast<int16_t>(c);
  r.status = byteSpan(line, static_cast<int16_t>(bpp), &r.start, &r.count, &r.edges);
  r.findStart = static_cast<int16_t>(s);
  r.findCount = static_cast<int16_t>(c);
  r.findStatus = find(line, static_cast<int16_t>(bpp), &r.findStart, &r.findCount);
  return r;
}

// A line of n bytes, mostly blank: a few inked bytes at random places, often
// near the ends, each with a single pixel's worth of ink or more.
void MakeSparseLine(uint8_t *line, size_t n, std::mt19937 &rng) {
  std::fill(line, line + n, 0);
  const int inked = static_cast<int>(rng() % 4);
  for (int k = 0; k < inked; ++k) {
    size_t at = rng() % n;
    if (rng() % 2 == 0)
      at = rng() % 2 == 0 ? std::min<size_t>(rng() % 40, n - 1)
                          : n - 1 - std::min<size_t>(rng() % 40, n - 1);
    // Either one bit or a random value with its lowest bit set, so the byte is never 0.
    line[at] = static_cast<uint8_t>(rng() % 2 == 0 ? 1u << (rng() % 8) : rng() | 1);
  }
}

class FastSpan : public KernelPathTest {};

TEST_P(FastSpan, EqualsPlainSearchForSegmentsStartingAndEndingAtEveryPixel) {
  GuardedBuffer guarded(4096);
  for (int bpp : {1, 2, 4, 8}) {
    const int perByte = 8 / bpp;
    for (size_t n = 1; n <= 40; ++n)
      for (uint32_t seed = 0; seed < 3; ++seed) {
        std::mt19937 rng(1234 + seed + static_cast<uint32_t>(n * 8 + static_cast<size_t>(bpp)));
        uint8_t *line = guarded.data() + guarded.size() - n;
        MakeSparseLine(line, n, rng);
        const int pixels = static_cast<int>(n) * perByte;
        // Both loops include the end, so empty segments and a start just past the last pixel are
        // tried. At 40 bytes and 1 bpp that is 321 * 322 / 2 = 51681 segments per line.
        for (int s = 0; s <= pixels; ++s)
          for (int e = s; e <= pixels; ++e) {
            const SpanResult want = Search(PlainByteSpanOf, PlainFindInkSpan, line, bpp, s, e - s);
            const SpanResult got = Search(ByteSpanOf, FindInkSpan, line, bpp, s, e - s);
            ASSERT_TRUE(got == want)
                << "bpp " << bpp << ", bytes " << n << ", pixels " << s << " to " << e;
          }
      }
  }
}

TEST_P(FastSpan, EqualsPlainSearchOnLongLines) {
  // Lines as wide as the host passes, with ink a few bytes from either end
  // or nowhere, and segments cut at random pixels.
  GuardedBuffer guarded(9920);
  for (uint32_t trial = 0; trial < 200'000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int bpp = 1 << (rng() % 4);
    // At 1 bpp 4095 bytes are 32760 pixels, just within int16_t. At 2 bpp a line can have 39680
    // pixels, and the min below cuts the searched part to 0x7FFF.
    const size_t n = 1 + rng() % (bpp == 1 ? 4095 : 9920);
    uint8_t *line = guarded.data() + guarded.size() - n;
    MakeSparseLine(line, n, rng);
    const int pixels = std::min(static_cast<int>(n) * (8 / bpp), 0x7FFF);
    const int s = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % static_cast<uint32_t>(pixels));
    const int e = rng() % 4 == 0
                      ? pixels
                      : s + static_cast<int>(rng() % static_cast<uint32_t>(pixels - s + 1));
    const SpanResult want = Search(PlainByteSpanOf, PlainFindInkSpan, line, bpp, s, e - s);
    const SpanResult got = Search(ByteSpanOf, FindInkSpan, line, bpp, s, e - s);
    ASSERT_TRUE(got == want) << "seed " << 1234 + trial;
  }
}

// ---------------------------------------------------------------------------
// Level packers

class FastLevelPack : public KernelPathTest {};

TEST_P(FastLevelPack, GroupCodersEqualPlainCodersOnEveryGroup) {
  constexpr size_t kBlock = 4096; // groups per call: the vector steps and the rest
  std::vector<uint8_t> src(3 * kBlock), out(2 * kBlock);
  for (int levels : {5, 6}) {
    for (uint32_t base = 0; base < (1u << 24); base += kBlock) {
      for (uint32_t g = 0; g < kBlock; ++g) {
        // The group number serves as the three source bytes, high byte first: 0x010203 becomes 01,
        // 02, 03.
        const uint32_t v = base + g;
        src[3 * g] = static_cast<uint8_t>(v >> 16);
        src[3 * g + 1] = static_cast<uint8_t>(v >> 8);
        src[3 * g + 2] = static_cast<uint8_t>(v);
      }
      const size_t groups = kBlock - base / kBlock % 37; // vary the rest after the vector steps
      (levels == 6 ? PackSixLevelGroups : PackFiveLevelGroups)(out.data(), src.data(), groups);
      for (uint32_t g = 0; g < groups; ++g) {
        uint8_t want[2];
        (levels == 6 ? reference::PlainCodeSixLevelGroup : reference::PlainCodeFiveLevelGroup)(
            src[3 * g], src[3 * g + 1], src[3 * g + 2], want);
        ASSERT_TRUE(out[2 * g] == want[0] && out[2 * g + 1] == want[1])
            << levels << " levels, group " << std::hex << base + g;
      }
    }
  }
}

TEST_P(FastLevelPack, PackersEqualPlainPackersOnSeededSpans) {
  GuardedBuffer guarded(6000);
  GuardedBuffer packed(LevelPackBound(6000));
  std::vector<uint8_t> want(LevelPackBound(6000));
  for (uint32_t trial = 0; trial < 100'000; ++trial) {
    std::mt19937 rng(1234 + trial);
    const int levels = rng() % 2 == 0 ? 5 : 6;
    const size_t count = 1 + (rng() % 8 == 0 ? rng() % 5000 : rng() % 200);
    const int offset = static_cast<int>(rng() % 9);
    uint8_t *span = guarded.data() + guarded.size() - count;
    for (size_t k = 0; k < count; ++k) {
      // Mostly valid pixels, with the odd one out of range.
      const unsigned bound = rng() % 16 == 0 ? 16u : static_cast<unsigned>(levels);
      span[k] = static_cast<uint8_t>((rng() % bound) << 4 | (rng() % bound));
    }
    // Half the spans lose the left pixel of their first byte, as when a segment starts at the
    // right one. A first of 0 would mean a blank span in ByteSpanOf's results, so it becomes 0x01.
    EdgeBytes edges{static_cast<uint8_t>(span[0] & (rng() % 2 == 0 ? 0xFF : 0x0F)), 0};
    if (edges.first == 0)
      edges.first = 0x01;
    // A last edge keeps only the left pixel of the final byte and must not be 0; setting 0x10 sees
    // to that, so 0x25 gives 0x30 and 0x05 gives 0x10.
    if (count >= 2 && rng() % 2 == 0)
      edges.last = static_cast<uint8_t>((span[count - 1] & 0xF0) | 0x10);
    // With last 0 the span ends in its own final byte, which gets ink here so that the span still
    // ends in ink.
    if (count >= 2 && edges.last == 0 && span[count - 1] == 0)
      span[count - 1] = 0x02;
    const LevelPacker fast = levels == 6 ? PackSixLevel : PackFiveLevel;
    const LevelPacker plain =
        levels == 6 ? reference::PlainPackSixLevel : reference::PlainPackFiveLevel;
    const size_t room = LevelPackBound(count);
    uint8_t *out = packed.data() + packed.size() - room;
    const uint16_t n =
        plain(want.data(), span, static_cast<int16_t>(count), &edges, static_cast<int16_t>(offset));
    const uint16_t got =
        fast(out, span, static_cast<int16_t>(count), &edges, static_cast<int16_t>(offset));
    ASSERT_EQ(got, n) << "seed " << 1234 + trial;
    ASSERT_EQ(std::memcmp(out, want.data(), n), 0) << "seed " << 1234 + trial;
  }
}

// ---------------------------------------------------------------------------
// Row copies

class FastCopy : public KernelPathTest {};

TEST_P(FastCopy, CopiesEveryLengthToEveryOffsetAndNothingBeyond) {
  // Room for a 64-byte margin, an offset of up to 64, the copy, and at least 64 bytes behind it.
  std::vector<uint8_t> src(5000), dst(5000 + 64 + 2 * 64);
  std::mt19937 rng(1234);
  for (auto &b : src)
    b = static_cast<uint8_t>(rng());
  for (size_t n = 0; n <= 4200; n += n < 300 ? 1 : 97)
    for (size_t offset = 0; offset <= 64; ++offset) {
      std::fill(dst.begin(), dst.end(), 0xA5);
      CopyBytes(dst.data() + 64 + offset, src.data(), n);
      ASSERT_EQ(std::memcmp(dst.data() + 64 + offset, src.data(), n), 0) << n << " at " << offset;
      ASSERT_TRUE(std::all_of(dst.begin(), dst.begin() + 64 + static_cast<long>(offset),
                              [](uint8_t b) { return b == 0xA5; }));
      ASSERT_TRUE(std::all_of(dst.begin() + 64 + static_cast<long>(offset + n), dst.end(),
                              [](uint8_t b) { return b == 0xA5; }));
    }
}

// TEST_P bodies run only for suites instantiated like this. Both paths are listed on every
// machine; SetUp skips the one it cannot run.
INSTANTIATE_TEST_SUITE_P(EveryPath, FastCopy,
                         ::testing::Values(KernelPath::Portable, KernelPath::Avx2), PathName);
INSTANTIATE_TEST_SUITE_P(EveryPath, FastPackBits,
                         ::testing::Values(KernelPath::Portable, KernelPath::Avx2), PathName);
INSTANTIATE_TEST_SUITE_P(EveryPath, FastSpan,
                         ::testing::Values(KernelPath::Portable, KernelPath::Avx2), PathName);
INSTANTIATE_TEST_SUITE_P(EveryPath, FastLevelPack,
                         ::testing::Values(KernelPath::Portable, KernelPath::Avx2), PathName);

TEST(KernelPath, ThreadsThatResolveThePathAtOnceAgreeAndCodeTheSameBytes) {
  // Run alone (as CTest runs each test), the path is not chosen yet when the
  // threads start; under ThreadSanitizer this also shows the choice is race free.
  std::mt19937 rng(1234);
  std::vector<uint8_t> row(4000);
  for (auto &b : row)
    b = static_cast<uint8_t>(rng() % 3);
  std::vector<uint8_t> want(PackBitsBound(row.size()));
  const uint16_t n =
      PlainPackBitsEncode(want.data(), row.data(), static_cast<uint16_t>(row.size()));
  constexpr int kThreads = 8;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<KernelPath> paths(kThreads);
  std::vector<std::vector<uint8_t>> outs(kThreads, std::vector<uint8_t>(want.size()));
  std::vector<uint16_t> lens(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      paths[static_cast<size_t>(t)] = ActiveKernelPath();
      lens[static_cast<size_t>(t)] = PackBitsEncode(outs[static_cast<size_t>(t)].data(), row.data(),
                                                    static_cast<uint16_t>(row.size()));
    });
  for (auto &t : threads)
    t.join();
  // The checks wait until after the joins: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(paths[static_cast<size_t>(t)], paths[0]);
    ASSERT_EQ(lens[static_cast<size_t>(t)], n);
    EXPECT_EQ(std::memcmp(outs[static_cast<size_t>(t)].data(), want.data(), n), 0);
  }
}

TEST(KernelPath, Avx2IsForcedOnlyWhereTheCpuHasIt) {
  EXPECT_EQ(kernel_hooks::ForceKernelPath(KernelPath::Avx2), kernel_hooks::Avx2Supported());
  EXPECT_TRUE(kernel_hooks::ForceKernelPath(KernelPath::Portable));
  EXPECT_EQ(ActiveKernelPath(), KernelPath::Portable);
  // Also keeps the forced portable path from staying on for later tests; this test has no fixture
  // to undo it.
  kernel_hooks::UseDetectedKernelPath();
  EXPECT_EQ(ActiveKernelPath(),
            kernel_hooks::Avx2Supported() ? KernelPath::Avx2 : KernelPath::Portable);
}

} // namespace
} // namespace inkband
