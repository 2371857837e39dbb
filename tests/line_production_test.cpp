// Line production through the exports: the page header, row coding, the gap
// step, band filling, and the lines that are refused without effect.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "core/instance.h"
#include "core/mem_handle.h"
#include "stream/stream_parser.h"
#include "support/bytes.h"
#include "support/guarded_buffer.h"
#include "support/instance_access.h"
#include "support/test_host.h"

namespace inkband {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HostLine;
using test::InstanceOf;
using test::JobSettings;
using test::StateOf;
using test::TestHost;
namespace hooks = alloc_hooks;

using test::Append;

// One plane of 1-bit pixels, plain coding (media class 0, quality class 3,
// plane set 1).
JobSettings OnePlane(uint16_t bandCode = 0, uint16_t feedMode = 10) {
  JobSettings s;
  s.mediaCode = 0;
  s.qualityCode = 15;
  s.altPlaneSet = 1;
  s.bandCode = bandCode;
  s.feedMode = feedMode;
  return s;
}

HostLine Line(int32_t number, Bytes pixels, int16_t start = 0, int16_t trim = 0) {
  HostLine line;
  line.lineNumber = number;
  HostLine::Plane plane;
  plane.pixelEnd = static_cast<int16_t>(pixels.size() * 8);
  plane.pixelStart = start;
  plane.rightTrim = trim;
  plane.pixels = std::move(pixels);
  line.planes.push_back(std::move(plane));
  return line;
}

HostLine Blank(int32_t number) { return Line(number, {}); }

class LineProduction : public testing::Test {
protected:
  void Open(const JobSettings &settings) {
    host_ = std::make_unique<TestHost>(test::MakeJobParams(settings), 239);
    ASSERT_TRUE(host_->ready());
    ASSERT_EQ(host_->StartPage(), INKBAND_STATUS_OK);
  }
  OutputInstance &instance() { return *InstanceOf(*host_->slot()); }
  Bytes Row(int plane, int row) {
    const PlaneBand &band = instance().planeBand[plane];
    const auto *base = static_cast<const uint8_t *>(band.bandBuffer) + row * kRowSlotBytes;
    return Bytes(base, base + band.rowLen[row]);
  }
  void TearDown() override {
    if (host_ && !host_->faults().empty()) {
      ADD_FAILURE() << host_->faults().front();
    }
  }
  std::unique_ptr<TestHost> host_;
};

TEST_F(LineProduction, FirstCallOfAPageWritesTheHeaderEvenForABlankLine) {
  struct Case {
    uint16_t bandCode;
    uint16_t feedMode;
    Bytes header;
  };
  const Bytes start = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01};
  for (const Case &c :
       {Case{0, 2, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10, 0x1B, 0x28, 0x72, 0x02, 0x00, 0x62, 0x03}},
        Case{
            300, 1, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08, 0x1B, 0x28, 0x72, 0x02, 0x00, 0x62, 0x01}},
        Case{0, 7, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10, 0x1B, 0x28, 0x72, 0x02, 0x00, 0x62, 0x00}},
        Case{300, 10, {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08}}}) {
    Open(OnePlane(c.bandCode, c.feedMode));
    const test::CallOutput first = host_->Produce(Blank(0));
    ASSERT_EQ(first.status, INKBAND_STATUS_OK);
    Bytes expected = start;
    expected.insert(expected.end(), c.header.begin(), c.header.end());
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.bytes, expected) << "feed mode " << c.feedMode;
    const test::CallOutput second = host_->Produce(Line(1, {0x80}));
    EXPECT_EQ(second.count, 0);
  }
}

struct RowCase {
  const char *what;
  Bytes pixels;
  int16_t start;
  int16_t trim;
  Bytes row;
};

class RowCoding : public LineProduction, public testing::WithParamInterface<RowCase> {};

TEST_P(RowCoding, StoresTheCodedRowInTheBandSlot) {
  const RowCase &c = GetParam();
  Open(OnePlane());
  ASSERT_EQ(host_->Produce(Line(0, c.pixels, c.start, c.trim)).status, INKBAND_STATUS_OK);
  EXPECT_EQ(Row(0, 0), c.row);
  EXPECT_EQ(instance().bandRow, c.row.empty() ? 0 : 1);
}

const Bytes kSpanLine = {0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x80, 0x00};

INSTANTIATE_TEST_SUITE_P(
    PlainOneBit, RowCoding,
    testing::Values(
        // Zero run of 2, first 3C, the middle FF FF, last 80, each its own unit.
        RowCase{"Span", kSpanLine, 0, 0, {0xFF, 0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x00, 0x80}},
        RowCase{"TrimHidesTheLastPixel", kSpanLine, 0, 16, {0xFF, 0x00, 0x00, 0x3C, 0xFF, 0xFF}},
        RowCase{"StartClearsTheFirstByte",
                kSpanLine,
                20,
                0,
                {0xFF, 0x00, 0x00, 0x0C, 0xFF, 0xFF, 0x00, 0x80}},
        RowCase{"ZeroRunThenOneByte", {0, 0, 0, 0, 0, 0x10, 0, 0}, 0, 0, {0xFC, 0x00, 0x00, 0x10}},
        // A negative trim counts as no trim: nothing past pixelEnd is examined.
        RowCase{"NegativeTrimCountsAsZero",
                kSpanLine,
                0,
                -16,
                {0xFF, 0x00, 0x00, 0x3C, 0xFF, 0xFF, 0x00, 0x80}},
        RowCase{"TrimPastTheStartIsBlank", kSpanLine, 8, 56, {}},
        RowCase{"StartEqualToEndIsBlank", kSpanLine, 56, 0, {}}),
    [](const testing::TestParamInfo<RowCase> &info) { return std::string(info.param.what); });

// The examined range never reaches past the line: the pixel bytes end at a
// guard page, and ranges that the literal 16-bit rule would widen are read
// only up to pixelEnd, or not at all.
TEST_F(LineProduction, ExaminedRangeNeverPassesPixelEnd) {
  Open(OnePlane());
  test::GuardedBuffer pixels(2);
  pixels.data()[0] = 0x00;
  pixels.data()[1] = 0x01;
  struct Case {
    int16_t end, start, trim;
    bool inked;
  };
  int32_t number = 0;
  // A negative trim counts as 0; a wrapping end, a negative start, an empty or
  // inverted range are blank.
  for (const Case c : {Case{16, 0, -1, true}, Case{16, 0, INT16_MIN, true}, Case{16, 0, -16, true},
                       Case{INT16_MIN, 0, 1, false}, Case{-8, -24, 0, false},
                       Case{16, 16, -32, false}, Case{16, 20, 0, false}}) {
    RasterLine line{};
    line.lineNumber = number;
    line.planes[0].pixelData = pixels.data();
    line.planes[0].pixelEnd = c.end;
    line.planes[0].pixelStart = c.start;
    line.planes[0].rightTrim = c.trim;
    const int16_t rowBefore = instance().bandRow;
    ASSERT_EQ(host_->Produce(line).status, INKBAND_STATUS_OK);
    EXPECT_EQ(instance().bandRow - rowBefore, c.inked ? 1 : 0)
        << "end " << c.end << " start " << c.start << " trim " << c.trim;
    if (c.inked) {
      EXPECT_EQ(Row(0, rowBefore), (Bytes{0x00, 0x00, 0x00, 0x01}));
    }
    number += 1;
  }
}

TEST_F(LineProduction, WorkedGapExample) {
  Open(OnePlane());
  const Bytes ink = {0x80}; // pixel 0: the row 00 80
  struct Step {
    int32_t line;
    int16_t bandRow;
  };
  test::CallOutput fortieth;
  for (const Step s : {Step{0, 1}, Step{1, 2}, Step{5, 6}, Step{40, 9}}) {
    const test::CallOutput out = host_->Produce(Line(s.line, ink));
    ASSERT_EQ(out.status, INKBAND_STATUS_OK);
    EXPECT_EQ(instance().bandRow, s.bandRow) << "after line " << s.line;
    if (s.line == 40)
      fortieth = out;
  }
  // Line 40 finishes band 0 (rows 0, 1, 5) and counts band 1 as blank.
  Bytes band0 = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B, 0x1B, 0x28, 0x46, 22, 0x00};
  Append(band0, {0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80});
  band0.insert(band0.end(), 10, 0x80);
  EXPECT_EQ(fortieth.bytes, band0);
  EXPECT_EQ(instance().pendingSkip, 1);

  // The page end writes the skip of one band, then band 2 with row 8.
  const test::CallOutput end = host_->EndPage();
  Bytes band2 = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01, 0x1B, 0x28, 0x46, 18, 0x00};
  band2.insert(band2.end(), 8, 0x80);
  Append(band2, {0x00, 0x80, 0x80});
  band2.insert(band2.end(), 7, 0x80);
  EXPECT_EQ(end.bytes, band2);
}

TEST_F(LineProduction, FirstInkedLine35CountsTwoBlankBands) {
  Open(OnePlane());
  ASSERT_EQ(host_->Produce(Blank(0)).status, INKBAND_STATUS_OK);
  ASSERT_EQ(host_->Produce(Line(35, {0x40})).status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().pendingSkip, 2);
  EXPECT_EQ(instance().bandRow, 4);
  EXPECT_EQ(Row(0, 3), (Bytes{0x00, 0x40}));
}

TEST_F(LineProduction, RepeatedOrLowerLineNumbersTakeTheNextRow) {
  Open(OnePlane());
  for (int32_t number : {5, 5, 3, -100})
    ASSERT_EQ(host_->Produce(Line(number, {0x10})).status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().bandRow, 9);
  for (int row : {5, 6, 7, 8})
    EXPECT_EQ(Row(0, row), (Bytes{0x00, 0x10})) << "row " << row;
}

TEST_F(LineProduction, LineFillingTheLastRowEmitsTheBandInTheSameCall) {
  Open(OnePlane(300)); // 8-row bands
  for (int32_t number = 0; number < 7; ++number)
    EXPECT_EQ(host_->Produce(Line(number, {0x01})).count, number == 0 ? 1 : 0);
  const test::CallOutput last = host_->Produce(Line(7, {0x01}));
  EXPECT_EQ(last.count, 1);
  EXPECT_EQ(last.bytes.size(), 6u + 5u + 8u * 3u);
  EXPECT_EQ(instance().bandRow, 0);
  EXPECT_EQ(host_->EndPage().count, 0);
}

TEST_F(LineProduction, NullLineOrResultIsRefusedWithoutEffect) {
  Open(OnePlane());
  MemHandle result = reinterpret_cast<MemHandle>(0x1);
  const HostLine line = Line(0, {0x80});
  const RasterLine record = line.Record();
  EXPECT_EQ(OutputProduceTwo(host_->slot(), nullptr, &result), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputProduceTwo(host_->slot(), &record, nullptr), INKBAND_STATUS_FAILED);
  EXPECT_EQ(result, reinterpret_cast<MemHandle>(0x1));
  EXPECT_EQ(StateOf(*host_->slot()).state, 3);
  EXPECT_TRUE(instance().headerPending);
  EXPECT_EQ(host_->Produce(record).count, 1);
}

// n bytes without two equal neighbours, ending on an inked last pixel: the
// row codes to a two-byte first literal and n - 1 bytes in literals of 128.
Bytes NoPairs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    do
      b[i] = static_cast<uint8_t>(rng() | (i + 1 == n ? 1 : 0));
    while (b[i] == 0 || (i > 0 && b[i] == b[i - 1]));
  }
  return b; // the last byte is odd: the span ends at the byte boundary
}

TEST_F(LineProduction, CodedRowsUpTo4094BytesAreStored) {
  Open(OnePlane());
  // 2 + 4060 + 32 count bytes: exactly the limit.
  ASSERT_EQ(host_->Produce(Line(0, NoPairs(4061, 1234))).status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().planeBand[0].rowLen[0], 4094);
  // A line of 4095 bytes that codes short passes although its bound does not.
  ASSERT_EQ(host_->Produce(Line(1, Bytes(4095, 0xFF))).status, INKBAND_STATUS_OK);
  EXPECT_EQ(instance().bandRow, 2);
}

// A longer coded row refuses the whole line and changes nothing: the stream
// of a job that met it equals the stream of the same job without it.
TEST_F(LineProduction, LongerCodedRowRefusesTheLineWithoutEffect) {
  const Bytes tooLong = NoPairs(4062, 1235); // 4095 bytes coded
  auto run = [&](bool withRefused) {
    Open(OnePlane());
    if (withRefused) {
      EXPECT_EQ(host_->Produce(Line(3, tooLong)).status, INKBAND_STATUS_FAILED);
      EXPECT_TRUE(instance().headerPending);
      EXPECT_EQ(StateOf(*host_->slot()).state, 3);
      EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_FAILED);
    }
    EXPECT_EQ(host_->Produce(Line(0, {0x20})).status, INKBAND_STATUS_OK);
    if (withRefused) {
      const int16_t bandRow = instance().bandRow;
      const int32_t lastInk = instance().lastInkLine;
      EXPECT_EQ(host_->Produce(Line(20, tooLong)).status, INKBAND_STATUS_FAILED);
      EXPECT_EQ(instance().bandRow, bandRow);
      EXPECT_EQ(instance().lastInkLine, lastInk);
      EXPECT_EQ(instance().planeBand[0].rowLen[1], 0);
    }
    EXPECT_EQ(host_->Produce(Line(1, {0x20})).status, INKBAND_STATUS_OK);
    EXPECT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
    return host_->stream();
  };
  EXPECT_EQ(run(true), run(false));
}

TEST_F(LineProduction, LongerPackedRowIsRefused) {
  JobSettings six; // mode 239, media 28, quality 0: six planes, six levels
  six.mediaCode = 28;
  six.qualityCode = 0;
  Open(six);
  ASSERT_EQ(instance().planeType[3], PlaneCoding::SixLevel);
  std::mt19937 rng(1234);
  HostLine line;
  line.planes.resize(6);
  Bytes wide(6200);
  for (auto &b : wide)
    b = static_cast<uint8_t>((rng() % 6) << 4 | (rng() % 6));
  line.planes[3].pixels = wide;
  line.planes[3].pixelEnd = static_cast<int16_t>(wide.size() * 2);
  EXPECT_EQ(host_->Produce(line).status, INKBAND_STATUS_FAILED);
  EXPECT_TRUE(instance().headerPending);
  line.planes[3].pixelEnd = 4000; // 2000 bytes pack to about 1334
  EXPECT_EQ(host_->Produce(line).status, INKBAND_STATUS_OK);
  EXPECT_TRUE(instance().planeHasData[3]);
}

TEST_F(LineProduction, LineNumbersAcrossTheWholeRangeBridgeInOneStep) {
  Open(OnePlane());
  const int64_t allocations = hooks::Allocations();
  ASSERT_EQ(host_->Produce(Line(INT32_MIN, {0x80})).status, INKBAND_STATUS_OK);
  ASSERT_EQ(host_->Produce(Line(INT32_MAX - 1, {0x40})).status, INKBAND_STATUS_OK);
  // Band 0 holds line INT32_MIN in row 0; the 2^32 - 3 numbers between the two
  // are blank lines, so the second line lands in page row 2^32 - 2.
  const int64_t rows = int64_t{1} + (int64_t{INT32_MAX} - 1 - INT32_MIN - 1);
  EXPECT_EQ(instance().pendingSkip, rows / 16 - 1);
  EXPECT_EQ(instance().bandRow, rows % 16 + 1);
  ASSERT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
  EXPECT_LT(hooks::Allocations() - allocations, 4) << "no allocation per blank band";

  const stream::DecodedStream d = stream::DecodeStream(host_->stream());
  ASSERT_TRUE(d.ok()) << stream::Describe(d.fault);
  EXPECT_EQ(d.pages[0].Row(0, 0).size(), 1u);
  EXPECT_EQ(d.pages[0].Row(0, rows).size(), 1u);
  EXPECT_EQ(d.pages[0].planes[0].rows.size(), 2u);
}

// After a -108 at the end of a line, the band that line filled is emitted
// first by the next call; no row is stored past the band.
TEST_F(LineProduction, FullBandLeftByAFailedCallGoesOutWithTheNextLine) {
  auto run = [&](bool fail) {
    Open(OnePlane());
    for (int32_t number = 0; number < 17; ++number) {
      if (fail && number == 15)
        hooks::FailAllocation(1);
      const test::CallOutput out = host_->Produce(Line(number, NoPairs(3000, 1234 + number)));
      hooks::FailAllocation(0);
      if (fail && number == 15) {
        EXPECT_EQ(out.status, INKBAND_STATUS_NO_MEMORY);
        EXPECT_EQ(instance().bandRow, 16);
        EXPECT_EQ(StateOf(*host_->slot()).state, 3);
      } else {
        EXPECT_EQ(out.status, INKBAND_STATUS_OK) << "line " << number;
      }
    }
    EXPECT_EQ(instance().bandRow, 1);
    EXPECT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
    return host_->stream();
  };
  const Bytes failed = run(true);
  const int64_t live = hooks::LiveBlocks();
  host_.reset();
  const Bytes clean = run(false);
  EXPECT_EQ(failed, clean);
  host_.reset();
  EXPECT_LT(hooks::LiveBlocks(), live);
}

// The first call of a page fails while emitting the band its line filled
// (after a skip of 2^27 bands): it hands nothing over, so its page header is
// still owed, and the next call sends header and band before its own line.
TEST_F(LineProduction, PageHeaderOfAFailedFirstCallGoesOutWithTheNextCall) {
  JobSettings six;
  six.mediaCode = 28;
  six.qualityCode = 0;
  six.feedMode = 2;
  auto run = [&](bool fail) {
    Open(six);
    std::mt19937 rng(1234);
    HostLine line;
    line.lineNumber = INT32_MAX; // page row 2^31 - 1: row 15 of its band
    line.planes.resize(6);
    for (auto &plane : line.planes) {
      plane.pixels.resize(3000);
      for (auto &b : plane.pixels)
        b = static_cast<uint8_t>((rng() % 6) << 4 | (rng() % 6));
      plane.pixelEnd = 6000;
    }
    if (fail)
      hooks::FailAllocation(1);
    const test::CallOutput first = host_->Produce(line);
    hooks::FailAllocation(0);
    if (fail) {
      EXPECT_EQ(first.status, INKBAND_STATUS_NO_MEMORY);
      EXPECT_TRUE(instance().headerPending);
      EXPECT_EQ(instance().bandRow, 16);
    } else {
      EXPECT_EQ(first.status, INKBAND_STATUS_OK);
    }
    EXPECT_EQ(host_->Produce(line).status, INKBAND_STATUS_OK); // repeated: the next row
    EXPECT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
    return host_->stream();
  };
  const Bytes failed = run(true);
  const Bytes clean = run(false);
  EXPECT_EQ(failed, clean);
  EXPECT_GT(clean.size(), 32768u);
}

} // namespace
} // namespace inkband
