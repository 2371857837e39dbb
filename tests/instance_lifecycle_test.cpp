// Opening and closing instances, including every allocation failure of the
// open and of the job setup, OutputInit and OutputProduce.
#include <gtest/gtest.h>

#include "core/instance.h"
#include "core/mem_handle.h"
#include "inkband/inkband.h"
#include "job/call_order.h"
#include "output/buffer_chain.h"
#include "support/instance_access.h"
#include "support/live_blocks_test.h"

namespace inkband {
namespace {

using test::InstanceOf;
using test::StateOf;

// The instance, its staging buffer, the result block with its list header
// and one-entry block, the chunk array and the call-order record.
constexpr int kOpenBlocks = 7;

using LifecycleTest = test::LiveBlocksTest;

// The job most tests here set up; fields not named are 0. protocol picks one of two call orders,
// which show in the state numbers: OutputProduce ends in state 4 with protocol 0 and in state 12
// with protocol 1.
JobParams SixPlaneJob(uint16_t protocol = 0) {
  JobParams params{};
  params.mediaCode = 28; // six planes
  params.qualityCode = 0;
  params.protocol = protocol;
  return params;
}

TEST_F(LifecycleTest, OpenCreatesAnInstanceInStateOne) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Live(), kOpenBlocks);
  // Valid only until OutputClose, which frees the instance.
  const OutputInstance &instance = *InstanceOf(slot);
  EXPECT_EQ(instance.bandHeight, 0);
  EXPECT_EQ(instance.planeCount, 0);
  EXPECT_EQ(instance.chunkCapacity, kInitialChunkEntries);
  EXPECT_NE(instance.stagingBuffer, nullptr);
  EXPECT_NE(instance.chunkArray, nullptr);
  EXPECT_EQ(instance.lockedResult, instance.resultBlock);
  const auto *result = static_cast<const ResultBlock *>(instance.resultBlock);
  EXPECT_NE(result->listHandle, nullptr);
  EXPECT_NE(result->singleEntryHandle, nullptr);
  EXPECT_EQ(StateOf(slot).state, 1);
  EXPECT_EQ(StateOf(slot).table, 0);
  OutputClose(&slot);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(LifecycleTest, OpenWithANullSlotAllocatesNothing) {
  EXPECT_EQ(OutputOpen(nullptr), INKBAND_STATUS_OPEN_FAILED);
  // Live() would be 0 as well after an allocation freed again, so the count of allocations is
  // checked here.
  EXPECT_EQ(alloc_hooks::Allocations(), 0);
}

TEST_F(LifecycleTest, EachFailedAllocationOfOpenLeavesNothingBehind) {
  for (int n = 1; n <= kOpenBlocks; ++n) {
    SCOPED_TRACE(n);
    // slot starts non-null so that the null below proves that OutputOpen clears it on failure.
    int marker = 0;
    MemHandle slot = &marker;
    alloc_hooks::FailAllocation(n);
    EXPECT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_FAILED);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Live(), 0);
  }
  // With only allocation 8 set to fail the open succeeds, which shows that the loop above covered
  // every allocation it makes.
  alloc_hooks::FailAllocation(kOpenBlocks + 1);
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  OutputClose(&slot);
}

TEST_F(LifecycleTest, CloseReleasesEverythingAndNullsTheSlot) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  JobParams params = SixPlaneJob();
  ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
  // 15 blocks: seven of the open and eight of a six-plane setup.
  EXPECT_EQ(Live(), kOpenBlocks + 8);
  OutputClose(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(Live(), 0);
  OutputClose(&slot); // a second close finds nothing
  OutputClose(nullptr);
  EXPECT_EQ(Live(), 0);
}

// Scratch, one band buffer for each of the six planes, the chain's buffer.
constexpr int kSetupBlocks = 8;

TEST_F(LifecycleTest, EachFailedAllocationOfTheJobSetupIsReleasedByClose) {
  for (uint16_t protocol : {0, 1}) {
    for (int n = 1; n <= kSetupBlocks; ++n) {
      SCOPED_TRACE(testing::Message() << "protocol " << protocol << " allocation " << n);
      MemHandle slot = nullptr;
      ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
      // Kept to see that a failed setup leaves the caller's slot on the same instance.
      const MemHandle handle = slot;
      JobParams params = SixPlaneJob(protocol);
      // The count starts at this call, after the open's allocations, so n 1 is the first block of
      // the setup.
      alloc_hooks::FailAllocation(n);
      EXPECT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_FAILED);
      EXPECT_EQ(slot, handle);
      // With n 3 the two blocks before the failure stay, so 7 + 2 = 9 are live.
      EXPECT_EQ(Live(), kOpenBlocks + n - 1); // what came before stays
      // With protocol 1 the state is 9 even though the setup failed; with protocol 0 it is still
      // the state of a fresh instance.
      EXPECT_EQ(StateOf(slot).state, protocol == 1 ? 9 : 1);
      OutputClose(&slot);
      EXPECT_EQ(slot, nullptr);
      EXPECT_EQ(Live(), 0);
    }
  }
}

TEST_F(LifecycleTest, ARetryAfterAFailedSetupLeaksNothing) {
  for (int n = 1; n <= kSetupBlocks; ++n) {
    SCOPED_TRACE(n);
    MemHandle slot = nullptr;
    ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
    JobParams params = SixPlaneJob();
    alloc_hooks::FailAllocation(n);
    ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_FAILED);
    alloc_hooks::FailAllocation(0);
    ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
    // The same total as after a first setup that succeeds: the retry must reuse or free what the
    // failed one left, not add to it.
    EXPECT_EQ(Live(), kOpenBlocks + kSetupBlocks);
    EXPECT_EQ(StateOf(slot).state, 2);
    OutputClose(&slot);
    EXPECT_EQ(Live(), 0);
  }
}

TEST_F(LifecycleTest, AFailedSetupWithFewerPlanesThenARetryWithMoreLeaksNothing) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  JobParams six = SixPlaneJob();
  alloc_hooks::FailAllocation(kSetupBlocks); // only the chain's buffer is missing
  ASSERT_EQ(OutputInitTwo(&slot, &six, 239), INKBAND_STATUS_FAILED);
  JobParams one{};
  one.qualityCode = 15;
  one.altPlaneSet = 1;
  ASSERT_EQ(OutputInitTwo(&slot, &one, 239), INKBAND_STATUS_OK);
  // Three setup blocks: scratch, one band buffer and the chain's buffer. The six band buffers of
  // the failed setup must not all survive into a job with one plane.
  EXPECT_EQ(Live(), kOpenBlocks + 3);
  OutputClose(&slot);
}

// A host may close while a producing call's output is still held.
TEST_F(LifecycleTest, CloseBeforeCompleteReleasesTheOverflowNodes) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  JobParams params = SixPlaneJob();
  ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
  OutputInstance &instance = *InstanceOf(slot);
  // Two overflow nodes, linked as a producing call leaves them.
  BufferNode *node = &instance.chainHead;
  for (int i = 0; i < 2; ++i) {
    // Each node is two blocks, the node and its buffer, so the loop adds the four counted below.
    // The handle goes into the previous node first and is then locked to reach the new one.
    node->next = MemAlloc(sizeof(BufferNode));
    ASSERT_NE(node->next, nullptr);
    node = LockAs<BufferNode>(node->next);
    node->buffer = MemAlloc(kNodeBufferBytes);
  }
  // The chunk array grown beyond its first size.
  MemFree(&instance.chunkArray);
  instance.chunkArray = MemAlloc(64 * sizeof(ChunkEntry));
  // Kept in step with the new array's 64 entries. The array replaces one that was freed, so the
  // number of live blocks is unchanged.
  instance.chunkCapacity = 64;
  EXPECT_EQ(Live(), kOpenBlocks + kSetupBlocks + 4);
  OutputClose(&slot);
  EXPECT_EQ(Live(), 0);
}

TEST_F(LifecycleTest, InitFailsAlwaysAndTouchesNothing) {
  EXPECT_EQ(OutputInit(), INKBAND_STATUS_FAILED);
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  EXPECT_EQ(OutputInit(), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot).state, 1);
  // Still the count of the open alone, so neither OutputInit call allocated.
  EXPECT_EQ(alloc_hooks::Allocations(), kOpenBlocks);
  OutputClose(&slot);
}

TEST_F(LifecycleTest, ProduceOnlyStepsTheCallOrder) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  // An open instance in the wrong state gives REFUSED; an empty slot gives FAILED, as the last
  // test shows.
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_REFUSED);
  JobParams params = SixPlaneJob();
  ASSERT_EQ(OutputInitTwo(&slot, &params, 239), INKBAND_STATUS_OK);
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_REFUSED); // no page open
  ASSERT_EQ(OutputInitPart(&slot, &params), INKBAND_STATUS_OK);
  // Taken just before the call so that the comparison covers OutputProduce alone.
  const int64_t allocations = alloc_hooks::Allocations();
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_OK);
  EXPECT_EQ(StateOf(slot).state, 4);
  EXPECT_EQ(alloc_hooks::Allocations(), allocations);
  // Only OutputComplete is admitted now.
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_REFUSED);
  // StateCheck answers without moving the state: op 5 is admitted here, yet the state is still 4
  // after the loop.
  for (int16_t op = 0; op <= 10; ++op)
    EXPECT_EQ(StateCheck(&InstanceOf(slot)->stateRecord, op),
              op == 5 ? Status::Ok : Status::Refused)
        << op;
  // OutputInitPart reports a call out of order as FAILED, where OutputProduce reports REFUSED.
  EXPECT_EQ(OutputInitPart(&slot, &params), INKBAND_STATUS_FAILED);
  EXPECT_EQ(StateOf(slot).state, 4);
  OutputClose(&slot);
}

TEST_F(LifecycleTest, ProduceInTheSecondProtocolLeadsToStateTwelve) {
  MemHandle slot = nullptr;
  ASSERT_EQ(OutputOpen(&slot), INKBAND_STATUS_OPEN_OK);
  JobParams params = SixPlaneJob(1);
  ASSERT_EQ(OutputInitTwo(&slot, &params, 240), INKBAND_STATUS_OK);
  ASSERT_EQ(OutputInitPart(&slot, &params), INKBAND_STATUS_OK);
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_OK);
  EXPECT_EQ(StateOf(slot).state, 12);
  EXPECT_EQ(OutputProduce(&slot), INKBAND_STATUS_REFUSED);
  OutputClose(&slot);
}

TEST_F(LifecycleTest, ExportsGivenAnEmptyOrNullSlotFailWithoutEffect) {
  MemHandle empty = nullptr;
  JobParams params = SixPlaneJob();
  EXPECT_EQ(OutputProduce(&empty), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputProduce(nullptr), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitTwo(&empty, &params, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitPart(&empty, &params), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitTwo(nullptr, &params, 239), INKBAND_STATUS_FAILED);
  EXPECT_EQ(OutputInitPart(nullptr, &params), INKBAND_STATUS_FAILED);
  OutputClose(&empty);
  OutputClose(nullptr);
  EXPECT_EQ(empty, nullptr);
  // Covers every call above, the two closes included.
  EXPECT_EQ(alloc_hooks::Allocations(), 0);
}

} // namespace
} // namespace inkband
