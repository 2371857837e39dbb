// Page setup: the call order it obeys, the refreshed parameter copy and the
// page state it resets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/instance.h"
#include "core/mem_handle.h"
#include "inkband/inkband.h"
#include "job/call_order.h"
#include "support/instance_access.h"

namespace inkband {
namespace {

using test::InstanceOf;
using test::StateOf;

// Each test starts with an open instance that has no job, state 1. SetUpJob brings it to state 2,
// from which OutputInitPart may start a page. Tests then move the call order on with Step, spoil
// the page fields with Dirty and check them with ExpectPageStart.
class PageSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(OutputOpen(&slot_), INKBAND_STATUS_OPEN_OK);
    params_.mediaCode = 28;
    params_.qualityCode = 0;
  }
  void TearDown() override { OutputClose(&slot_); }

  void SetUpJob(uint16_t protocol = 0) {
    // Must be set before OutputInitTwo, which receives the protocol with the other parameters.
    params_.protocol = protocol;
    ASSERT_EQ(OutputInitTwo(&slot_, &params_, 239), INKBAND_STATUS_OK);
  }
  OutputInstance &instance() { return *InstanceOf(slot_); }
  // Stands in for the producing calls and OutputComplete of other components.
  void Step(Operation op) {
    // Advances the state record directly, so the order moves on without any line being produced or
    // any page field changing.
    ASSERT_EQ(StateAdvance(&instance().stateRecord, op), Status::Ok) << static_cast<int>(op);
  }
  // Page state as a page's lines leave it.
  void Dirty() {
    // Each value differs from what ExpectPageStart wants, so a field that page setup forgets to
    // reset is noticed. 99 is none of the feed modes used in these tests.
    OutputInstance &i = instance();
    i.lastInkLine = 77;
    i.currentLine = 80;
    i.firstLine = false;
    i.headerPending = false;
    i.pendingSkip = 5;
    i.bandRow = 9;
    for (bool &hasData : i.planeHasData)
      hasData = true;
    i.colorSetPending = false;
    i.feedModeCode = 99;
  }
  void ExpectPageStart(uint16_t feedMode) {
    const OutputInstance &i = instance();
    EXPECT_EQ(i.lastInkLine, 0);
    EXPECT_EQ(i.currentLine, 0);
    EXPECT_TRUE(i.firstLine);
    EXPECT_TRUE(i.headerPending);
    EXPECT_EQ(i.pendingSkip, 0);
    EXPECT_EQ(i.bandRow, 0);
    for (bool hasData : i.planeHasData)
      EXPECT_FALSE(hasData);
    EXPECT_TRUE(i.colorSetPending);
    // The parameter is unsigned and the field is compared as int16_t, so 0xFFFF is expected as -1.
    EXPECT_EQ(i.feedModeCode, static_cast<int16_t>(feedMode));
  }

  MemHandle slot_ = nullptr;
  JobParams params_{};
};

TEST_F(PageSetupTest, RefusedWithoutAJob) {
  EXPECT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
  JobParams failing = params_;
  // The job setup is refused with this media code, and a refused setup must not count as a job:
  // the page start after it fails as well.
  failing.mediaCode = 33;
  EXPECT_EQ(OutputInitTwo(&slot_, &failing, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 1);
}

TEST_F(PageSetupTest, StartsThePageAndTakesItsFeedMode) {
  SetUpJob();
  // Spoiled after the job setup, so the fresh values can only come from OutputInitPart.
  Dirty();
  params_.feedMode = 10;
  ASSERT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_OK);
  EXPECT_EQ(StateOf(slot_).state, 3);
  ExpectPageStart(10);
}

TEST_F(PageSetupTest, ASecondStartWithoutPageEndLeavesTheOpenPageAlone) {
  SetUpJob();
  ASSERT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_OK);
  Dirty();
  // Keeps the raw bytes of the whole instance, including the parameter copy and the state record.
  // The refused call brings another feed mode, so even a copy made before the refusal would show.
  std::vector<uint8_t> before(sizeof(OutputInstance));
  std::memcpy(before.data(), InstanceOf(slot_), before.size());
  JobParams other = params_;
  other.feedMode = 2;
  EXPECT_EQ(OutputInitPart(&slot_, &other), INKBAND_STATUS_FAILED);
  EXPECT_EQ(std::memcmp(before.data(), InstanceOf(slot_), before.size()), 0);
  EXPECT_EQ(StateOf(slot_).state, 3);
}

TEST_F(PageSetupTest, EveryPageAfterAPageEndStartsAfreshWithItsOwnFeedMode) {
  for (uint16_t protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    // Closes the instance opened by SetUp or by the previous round, because each protocol is tried
    // on a new instance with its own job.
    OutputClose(&slot_);
    ASSERT_EQ(OutputOpen(&slot_), INKBAND_STATUS_OPEN_OK);
    SetUpJob(protocol);
    // The page ends with a different operation in each protocol, and an open page has its own
    // state: 11 for protocol 1, 3 for protocol 0.
    const Operation pageEnd = protocol == 1 ? Operation::FormFeed : Operation::Flush;
    for (uint16_t feedMode : {1, 2, 10, 0, 0xFFFF}) {
      params_.feedMode = feedMode;
      ASSERT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_OK);
      ExpectPageStart(feedMode);
      EXPECT_EQ(StateOf(slot_).state, protocol == 1 ? 11 : 3);
      Step(Operation::Produce);
      // A page start is refused here, with output still to be completed, and again after the page
      // end until Complete has followed.
      EXPECT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_FAILED);
      Step(Operation::Complete);
      Dirty();
      Step(pageEnd);
      EXPECT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_FAILED);
      Step(Operation::Complete);
    }
  }
}

TEST_F(PageSetupTest, RefreshesTheCopyButKeepsTheModeAndTheJob) {
  SetUpJob();
  const int16_t planeCount = instance().planeCount;
  const int16_t bandHeight = instance().bandHeight;
  for (int page = 0; page < 3; ++page) {
    JobParams page_params = params_;
    page_params.mode = static_cast<uint16_t>(0x4000 + page);
    page_params.qualityCode = 15; // another configuration, not taken
    page_params.bandCode = 300;
    // Marks a different element on each page; page_params is a new copy each time, so parameters
    // left from the previous page would not match.
    page_params.reserved110[page] = 0x5A;
    ASSERT_EQ(OutputInitPart(&slot_, &page_params), INKBAND_STATUS_OK);
    EXPECT_EQ(instance().jobParams.mode, 239);
    // The comparison skips the first two bytes, which hold the mode: the job's 239 stays while
    // everything after it is taken from the page. The changed quality code is copied too, yet the
    // plane count and band height remain those of the job.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&instance().jobParams) + 2,
                          reinterpret_cast<const uint8_t *>(&page_params) + 2,
                          sizeof(JobParams) - 2),
              0);
    EXPECT_EQ(instance().planeCount, planeCount);
    EXPECT_EQ(instance().bandHeight, bandHeight);
    Step(Operation::Flush);
    Step(Operation::Complete);
  }
}

TEST_F(PageSetupTest, NullArgumentsFailWithoutEffect) {
  SetUpJob();
  EXPECT_EQ(OutputInitPart(&slot_, nullptr), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitPart(nullptr, &params_), INKBAND_STATUS_FAILED);
  // A valid slot that holds no instance, as opposed to the null slot address above.
  MemHandle empty = nullptr;
  EXPECT_EQ(OutputInitPart(&empty, &params_), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot_).state, 2);
  // The refused calls left state 2 in place, so a correct call still starts the page.
  EXPECT_EQ(OutputInitPart(&slot_, &params_), INKBAND_STATUS_OK);
}

} // namespace
} // namespace inkband
