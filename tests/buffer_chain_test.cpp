// The output chain: the room rule, chunk lists, growth of the entry array,
// and release of overflow nodes, allocation failures included.
#include "output/buffer_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem_handle.h"
#include "support/hand_instance.h"

namespace inkband {
namespace {

using test::HandInstance;
namespace hooks = alloc_hooks;

// Writes units of the given size through EnsureRoom, as the band writers do.
BufferNode *WriteUnits(BufferNode *node, int32_t total, int32_t unit, uint8_t &next) {
  while (total > 0) {
    const int32_t n = total < unit ? total : unit;
    node = EnsureRoom(node, n);
    if (node == nullptr)
      return nullptr;
    for (int32_t i = 0; i < n; ++i)
      *node->cursor++ = next++;
    total -= n;
  }
  return node;
}

struct Listed {
  int16_t count;
  std::vector<int> lengths;
  std::vector<uint8_t> bytes;
  MemHandle first = nullptr; // data of entry 0
};

Listed List(HandInstance &h) {
  ChunkList header{};
  EXPECT_EQ(BuildChunkList(h.get(), &header), Status::Ok);
  Listed out{header.count, {}, {}, nullptr};
  EXPECT_EQ(header.entries, h->chunkArray);
  const auto *entries = static_cast<const ChunkEntry *>(header.entries);
  out.first = entries[0].data;
  for (int i = 0; i < header.count; ++i) {
    out.lengths.push_back(entries[i].length);
    const auto *data = static_cast<const uint8_t *>(entries[i].data);
    out.bytes.insert(out.bytes.end(), data, data + entries[i].length);
  }
  return out;
}

TEST(EnsureRoom, UnitReachingExactly32767StaysOneByteMoreMoves) {
  for (int32_t fill : {32760, 32761}) {
    HandInstance h(1, 16);
    h.Fill(fill);
    BufferNode *node = EnsureRoom(h.head(), 7);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node == h.head(), fill == 32760) << "fill " << fill;
    node->cursor += 7;
    const Listed listed = List(h);
    const std::vector<int> expected =
        fill == 32760 ? std::vector<int>{32767} : std::vector<int>{32761, 7};
    EXPECT_EQ(listed.lengths, expected);
  }
}

TEST(BuildChunkList, EmptyCallListsNothing) {
  HandInstance h(1, 16);
  const Listed listed = List(h);
  EXPECT_EQ(listed.count, 0);
}

TEST(BuildChunkList, FortyThousandBytesMakeTwoChunksHeadFirst) {
  HandInstance h(1, 16);
  uint8_t next = 0;
  ASSERT_NE(WriteUnits(h.head(), 40000, 300, next), nullptr);
  const Listed listed = List(h);
  ASSERT_EQ(listed.count, 2);
  EXPECT_EQ(listed.lengths[0] + listed.lengths[1], 40000);
  EXPECT_EQ(listed.lengths[0], 32700); // 109 units of 300; the 110th moves
  EXPECT_EQ(listed.first, h.head()->buffer);
  for (size_t i = 0; i < listed.bytes.size(); ++i)
    ASSERT_EQ(listed.bytes[i], static_cast<uint8_t>(i)) << "byte " << i;
}

// More nodes than the 16 entries of the array: the array grows through the
// memory layer and the header names the new one.
TEST(BuildChunkList, GrowsTheEntryArrayBeyondSixteenChunks) {
  HandInstance h(1, 16);
  const MemHandle original = h->chunkArray;
  uint8_t next = 0;
  const int32_t total = 20 * 32000 + 123;
  ASSERT_NE(WriteUnits(h.head(), total, 4000, next), nullptr);
  const Listed listed = List(h);
  EXPECT_GT(listed.count, 16);
  EXPECT_GE(h->chunkCapacity, listed.count);
  EXPECT_NE(h->chunkArray, original);
  ASSERT_EQ(listed.bytes.size(), static_cast<size_t>(total));
  for (size_t i = 0; i < listed.bytes.size(); ++i)
    ASSERT_EQ(listed.bytes[i], static_cast<uint8_t>(i)) << "byte " << i;
  for (int len : listed.lengths) {
    EXPECT_GE(len, 1);
    EXPECT_LE(len, 32767);
  }
}

TEST(BuildChunkList, ArrayThatCannotGrowGivesNoMemory) {
  HandInstance h(1, 16);
  uint8_t next = 0;
  ASSERT_NE(WriteUnits(h.head(), 17 * 32000, 4000, next), nullptr);
  const MemHandle original = h->chunkArray;
  hooks::FailAllocation(1);
  ChunkList header{};
  EXPECT_EQ(BuildChunkList(h.get(), &header), Status::NoMemory);
  hooks::FailAllocation(0);
  EXPECT_EQ(h->chunkArray, original);
  EXPECT_EQ(h->chunkCapacity, kInitialChunkEntries);
}

TEST(ReleaseOverflow, FreesEveryOverflowNodeAndKeepsTheHeadBuffer) {
  const int64_t before = hooks::LiveBlocks();
  {
    HandInstance h(1, 16);
    const int64_t withInstance = hooks::LiveBlocks();
    const MemHandle headBuffer = h.head()->buffer;
    uint8_t next = 0;
    ASSERT_NE(WriteUnits(h.head(), 3 * 32767, 1000, next), nullptr);
    EXPECT_EQ(hooks::LiveBlocks(), withInstance + 2 * 3); // node and buffer each
    (void)List(h);
    ReleaseOverflow(h.get());
    EXPECT_EQ(hooks::LiveBlocks(), withInstance);
    EXPECT_EQ(h.head()->buffer, headBuffer);
    EXPECT_EQ(h.head()->next, nullptr);
    // Nothing appended: nothing to release, and the head survives again.
    ResetChain(h.get());
    (void)List(h);
    ReleaseOverflow(h.get());
    EXPECT_EQ(hooks::LiveBlocks(), withInstance);
  }
  EXPECT_EQ(hooks::LiveBlocks(), before);
}

// A failure at either allocation of an append gives null; a node whose buffer
// could not be had stays linked, and the next ResetChain (a call that failed
// gets no OutputComplete) releases whatever the failed call appended.
TEST(EnsureRoom, FailedAppendReturnsNullAndResetChainReleasesTheRest) {
  for (int failAt : {1, 2, 3, 4}) {
    HandInstance h(1, 16);
    const int64_t withInstance = hooks::LiveBlocks();
    h.Fill(32000);
    hooks::FailAllocation(failAt);
    uint8_t next = 0;
    EXPECT_EQ(WriteUnits(h.head(), 40000, 1000, next), nullptr) << "failing allocation " << failAt;
    hooks::FailAllocation(0);
    if (failAt == 2) {
      ASSERT_NE(h.head()->next, nullptr);
      EXPECT_EQ(LockAs<BufferNode>(h.head()->next)->buffer, nullptr);
    }
    ResetChain(h.get());
    EXPECT_EQ(hooks::LiveBlocks(), withInstance) << "failing allocation " << failAt;
    EXPECT_EQ(h.head()->next, nullptr);
    EXPECT_EQ(h.head()->cursor, h.head()->start);
  }
}

} // namespace
} // namespace inkband
