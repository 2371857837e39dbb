// The page end, the job end and OutputComplete, through the exports.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/instance.h"
#include "core/mem_handle.h"
#include "support/bytes.h"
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

// Four planes of 1-bit pixels, plain coding; or one with plane set 1.
JobSettings Plain(int planes, uint16_t protocol = 0) {
  JobSettings s;
  s.qualityCode = 15;
  s.altPlaneSet = planes == 1 ? 1 : 0;
  s.protocol = protocol;
  s.feedMode = 10;
  return s;
}

HostLine Line(int32_t number, std::vector<Bytes> planes) {
  HostLine line;
  line.lineNumber = number;
  for (Bytes &pixels : planes) {
    HostLine::Plane plane;
    plane.pixelEnd = static_cast<int16_t>(pixels.size() * 8);
    plane.pixels = std::move(pixels);
    line.planes.push_back(std::move(plane));
  }
  return line;
}

class PageEnd : public testing::Test {
protected:
  void Open(const JobSettings &settings) {
    host_ = std::make_unique<TestHost>(test::MakeJobParams(settings), 239);
    ASSERT_TRUE(host_->ready());
    ASSERT_EQ(host_->StartPage(), INKBAND_STATUS_OK);
  }
  OutputInstance &instance() { return *InstanceOf(*host_->slot()); }
  void TearDown() override {
    if (host_ && !host_->faults().empty()) {
      ADD_FAILURE() << host_->faults().front();
    }
  }
  std::unique_ptr<TestHost> host_;
};

TEST_F(PageEnd, PartialBandWithRowsAfterTheLastInkedLineEmpty) {
  Open(Plain(4));
  ASSERT_EQ(host_->Produce(Line(20, {{0x80}, {}, {0x01}, {}})).status, INKBAND_STATUS_OK);
  const test::CallOutput end = host_->EndPage();
  ASSERT_EQ(end.status, INKBAND_STATUS_OK);
  Bytes expected = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01};          // band 0 blank
  Append(expected, {0x1B, 0x28, 0x4C, 0x04, 0x00, 'C', 'M', 'Y', 'K'}); // first band with ink
  for (uint8_t ink : {0x80, 0x00, 0x01, 0x00}) {
    if (ink == 0) {
      Append(expected, {0x1B, 0x28, 0x46, 0x00, 0x00});
      continue;
    }
    Append(expected, {0x1B, 0x28, 0x46, 18, 0x00, 0x80, 0x80, 0x80, 0x80, 0x00, ink, 0x80});
    expected.insert(expected.end(), 11, 0x80); // rows 5 to 15
  }
  EXPECT_EQ(end.bytes, expected);
  EXPECT_EQ(instance().bandRow, 0);
  EXPECT_EQ(StateOf(*host_->slot()).state, 2);
}

TEST_F(PageEnd, HandsOverNothingWhenNothingIsLeft) {
  // The last inked line filled its band, which went out with that line.
  Open(Plain(1));
  for (int32_t number = 0; number < 16; ++number)
    ASSERT_EQ(host_->Produce(Line(number, {{0x01}})).status, INKBAND_STATUS_OK);
  EXPECT_EQ(host_->Produce(Line(40, {{}})).count, 0); // a blank line further down
  EXPECT_EQ(host_->EndPage().count, 0);

  // Lines without ink: only the first call gave bytes, the header.
  ASSERT_EQ(host_->StartPage(), INKBAND_STATUS_OK);
  EXPECT_EQ(host_->Produce(Line(0, {{0x00}})).count, 1);
  EXPECT_EQ(host_->Produce(Line(1, {{}})).count, 0);
  const test::CallOutput blankEnd = host_->EndPage();
  EXPECT_EQ(blankEnd.status, INKBAND_STATUS_OK);
  EXPECT_EQ(blankEnd.count, 0);

  // A page without a single line gets no bytes at all, not even a header.
  ASSERT_EQ(host_->StartPage(), INKBAND_STATUS_OK);
  EXPECT_EQ(host_->EndPage().count, 0);
}

TEST_F(PageEnd, SecondProtocolJobEndHandsOverNothing) {
  Open(Plain(1, 1));
  ASSERT_EQ(host_->Produce(Line(3, {{0x10}})).status, INKBAND_STATUS_OK);
  const test::CallOutput page = host_->EndPage();
  EXPECT_EQ(page.status, INKBAND_STATUS_OK);
  EXPECT_EQ(page.count, 1);
  const test::CallOutput job = host_->EndJob();
  EXPECT_EQ(job.status, INKBAND_STATUS_OK);
  EXPECT_EQ(job.count, 0);
  EXPECT_EQ(StateOf(*host_->slot()).state, 19);
}

TEST_F(PageEnd, FormFeedHandsOverTheResultBlockThatNamesTheList) {
  Open(Plain(1, 1));
  ASSERT_EQ(host_->Produce(Line(0, {{0x10}})).status, INKBAND_STATUS_OK);
  MemHandle result = nullptr;
  ASSERT_EQ(OutputFormFeed(host_->slot(), &result), INKBAND_STATUS_OK);
  EXPECT_EQ(result, instance().resultBlock);
  const auto *block = static_cast<const ResultBlock *>(result);
  EXPECT_EQ(static_cast<MemHandle>(block->list), block->listHandle);
  EXPECT_EQ(block->list->count, 1);
  EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_OK);

  // OutputFlush ending the job names the header itself.
  ASSERT_EQ(OutputFlush(host_->slot(), &result), INKBAND_STATUS_OK);
  EXPECT_EQ(result, block->listHandle);
  EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_OK);
}

TEST_F(PageEnd, NullResultIsRefusedWithoutEffect) {
  Open(Plain(1));
  EXPECT_EQ(OutputFlush(host_->slot(), nullptr), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(*host_->slot()).state, 3);
  Open(Plain(1, 1));
  EXPECT_EQ(OutputFormFeed(host_->slot(), nullptr), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(*host_->slot()).state, 11);
  EXPECT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
}

TEST_F(PageEnd, CompleteReleasesOnlyWhatTheCallAppended) {
  Open(Plain(1));
  EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_FAILED) << "no producing call yet";
  const MemHandle headBuffer = instance().chainHead.buffer;
  const int64_t live = hooks::LiveBlocks();
  MemHandle result = nullptr;
  const HostLine line = Line(0, {{0x10}});
  const RasterLine record = line.Record();
  ASSERT_EQ(OutputProduceTwo(host_->slot(), &record, &result), INKBAND_STATUS_OK);
  EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_OK);
  EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_FAILED) << "twice";
  EXPECT_EQ(hooks::LiveBlocks(), live);
  EXPECT_EQ(instance().chainHead.buffer, headBuffer);
}

// A band of 15 rows of 3000 bytes needs an overflow node at the page end.
// Failing its block or its buffer gives -108; the host still gets its handle,
// the call order moves on, and OutputComplete releases what the call appended.
TEST_F(PageEnd, OutOfMemoryStillAdvancesAndCompleteReleasesTheNodes) {
  for (int failAt = 1; failAt <= 2; ++failAt) {
    Open(Plain(1));
    std::mt19937 rng(1234 + failAt);
    for (int32_t number = 0; number < 15; ++number) {
      Bytes pixels(3000);
      for (auto &b : pixels)
        b = static_cast<uint8_t>(rng() | 1);
      ASSERT_EQ(host_->Produce(Line(number, {pixels})).status, INKBAND_STATUS_OK);
    }
    const int64_t live = hooks::LiveBlocks();
    MemHandle result = nullptr;
    hooks::FailAllocation(failAt);
    EXPECT_EQ(OutputFlush(host_->slot(), &result), INKBAND_STATUS_NO_MEMORY) << failAt;
    hooks::FailAllocation(0);
    EXPECT_EQ(result, static_cast<ResultBlock *>(instance().resultBlock)->listHandle);
    EXPECT_EQ(static_cast<const ChunkList *>(result)->count, 0);
    EXPECT_EQ(StateOf(*host_->slot()).state, 7);
    EXPECT_EQ(OutputComplete(host_->slot()), INKBAND_STATUS_OK);
    EXPECT_EQ(hooks::LiveBlocks(), live);

    // The failed page is over: none of its rows reach the next page.
    ASSERT_EQ(host_->StartPage(), INKBAND_STATUS_OK);
    const size_t before = host_->stream().size();
    ASSERT_EQ(host_->Produce(Line(0, {{0x01}})).status, INKBAND_STATUS_OK);
    ASSERT_EQ(host_->EndPage().status, INKBAND_STATUS_OK);
    Bytes page = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
    Append(page, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B, 0x1B, 0x28, 0x46, 18, 0x00, 0x00, 0x01});
    page.insert(page.end(), 16, 0x80);
    EXPECT_EQ(Bytes(host_->stream().begin() + static_cast<long>(before), host_->stream().end()),
              page);
  }
}

} // namespace
} // namespace inkband
