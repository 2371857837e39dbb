// The memory-handle layer and its test hooks.
#include "core/mem_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/live_blocks_test.h"

namespace inkband {
namespace {

using MemHandleTest = test::LiveBlocksTest;

// Allocations() staying at 0 shows that MemAlloc turns these sizes down before a request is
// counted. live_ holds the number of blocks alive before the test allocated its own.
TEST_F(MemHandleTest, NonPositiveSizesYieldNullWithoutAskingTheSystem) {
  for (int32_t size : {0, -1, -32768, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(MemAlloc(size), nullptr) << size;
  }
  EXPECT_EQ(alloc_hooks::Allocations(), 0);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live_);
}

TEST_F(MemHandleTest, BlocksAreZeroFilledAndTheHandleIsTheAddress) {
  for (int32_t size : {1, 16, 4097, 65536}) {
    MemHandle handle = MemAlloc(size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(alloc_hooks::LiveBlocks(), live_ + 1);
    auto *bytes = LockAs<uint8_t>(handle);
    EXPECT_EQ(static_cast<void *>(bytes), handle);
    // Counting the nonzero bytes gives one failure per size instead of up to 65536.
    int nonZero = 0;
    for (int32_t i = 0; i < size; ++i)
      nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0) << size;
    bytes[size - 1] = 0xAB; // the whole block is writable
    MemUnlock(handle);
    MemFree(&handle);
  }
}

// MemFree takes the address of the handle because it writes null back into it; the second call
// then finds null and releases nothing. A null address is accepted too.
TEST_F(MemHandleTest, FreeNullsTheSlotSoASecondFreeDoesNothing) {
  MemHandle handle = MemAlloc(32);
  ASSERT_NE(handle, nullptr);
  MemFree(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live_);
  MemFree(&handle);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live_);
  MemFree(nullptr);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live_);
}

TEST_F(MemHandleTest, LockOfNullIsNullAndUnlockHasNoEffect) {
  EXPECT_EQ(MemLock(nullptr), nullptr);
  MemUnlock(nullptr);
  MemHandle handle = MemAlloc(8);
  MemUnlock(handle);
  // An unlock without a matching lock must not disturb the block: locking it still gives its
  // address.
  EXPECT_EQ(MemLock(handle), handle);
  MemFree(&handle);
}

TEST_F(MemHandleTest, FailAllocationFailsExactlyTheNthRequest) {
  alloc_hooks::FailAllocation(3);
  MemHandle blocks[5] = {};
  for (MemHandle &block : blocks)
    block = MemAlloc(64);
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_NE(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], nullptr);
  EXPECT_NE(blocks[3], nullptr);
  EXPECT_NE(blocks[4], nullptr);
  // The failed request is counted as well, so five requests leave four live blocks.
  EXPECT_EQ(alloc_hooks::Allocations(), 5);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live_ + 4);
  for (MemHandle &block : blocks)
    MemFree(&block);
}

TEST_F(MemHandleTest, FailAllocationCountsFromNowAndZeroTurnsItOff) {
  // Made before the failure is armed: if earlier requests counted, FailAllocation(1) would miss
  // the request meant to fail.
  MemHandle first = MemAlloc(8);
  alloc_hooks::FailAllocation(1);
  EXPECT_EQ(MemAlloc(0), nullptr); // not a request: the failure stays armed
  MemHandle failed = MemAlloc(8);
  EXPECT_EQ(failed, nullptr);
  alloc_hooks::FailAllocation(1);
  alloc_hooks::FailAllocation(0);
  MemHandle second = MemAlloc(8);
  EXPECT_NE(second, nullptr);
  MemFree(&first);
  MemFree(&second);
}

} // namespace
} // namespace inkband
