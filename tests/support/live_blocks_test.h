// A test fixture that fails a test which leaves a module block alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/mem_handle.h"

namespace inkband::test {

class LiveBlocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    alloc_hooks::Reset();
    live_ = alloc_hooks::LiveBlocks();
  }
  void TearDown() override {
    alloc_hooks::Reset();
    EXPECT_EQ(alloc_hooks::LiveBlocks(), live_);
  }
  // Blocks allocated since the test began and not yet freed.
  int64_t Live() const { return alloc_hooks::LiveBlocks() - live_; }

  int64_t live_ = 0;
};

} // namespace inkband::test
