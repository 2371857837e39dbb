// The call-order state machine: every (state, operation) pair of both
// protocols, protocol selection, and the failure returns of the steps.
#include "job/call_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/mem_handle.h"

namespace inkband {
namespace {

// One permitted step: the operation, taken in state from, leaves the record in state to.
struct Transition {
  int16_t operation;
  int16_t from;
  int16_t to;
};

// The protocols as the host sees them; every pair not listed is refused.
const std::vector<Transition> kFirstProtocol = {
    {0, 0, 1}, {1, 1, 2}, {3, 2, 3}, {4, 3, 4}, {5, 4, 3}, {5, 5, 6},
    {5, 7, 2}, {6, 3, 7}, {6, 6, 7}, {7, 3, 5}, {7, 6, 5}, {10, 2, 0},
};
// States 8 to 19 occur in this table alone and states 0 to 7 in the first alone, so a record
// holding a state of the other protocol is refused whatever the operation. Operation 2 is in
// neither table.
const std::vector<Transition> kSecondProtocol = {
    {0, 8, 9},   {1, 9, 10},  {3, 10, 11}, {4, 11, 12}, {5, 12, 11}, {5, 13, 14}, {5, 15, 10},
    {5, 17, 18}, {5, 16, 19}, {6, 10, 16}, {6, 18, 16}, {7, 10, 17}, {7, 18, 17}, {8, 11, 15},
    {8, 14, 15}, {9, 11, 13}, {9, 14, 13}, {10, 9, 8},  {10, 19, 8},
};

// A linear scan. No table holds the same operation and start state twice, so the order of its rows
// does not matter. In the first table operation 5 from state 4 gives 3, while operation 2 gives
// nullopt from any state.
std::optional<int16_t> Expected(const std::vector<Transition> &protocol, int16_t operation,
                                int16_t state) {
  for (const Transition &t : protocol)
    if (t.operation == operation && t.from == state)
      return t.to;
  return std::nullopt;
}

class CallOrderTest : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so record() is not reached with an
  // empty slot.
  void SetUp() override { ASSERT_EQ(StateCreate(&slot_), Status::Ok); }
  void TearDown() override { MemFree(&slot_); }
  StateRecord &record() { return *static_cast<StateRecord *>(slot_); }
  // Writes the record directly, past the transition rules, so a test can also start from pairs
  // that no row leads to, such as table 1 with state 5.
  void Put(int16_t table, int16_t state) {
    record().table = table;
    record().state = state;
  }
  MemHandle slot_ = nullptr;
};

TEST_F(CallOrderTest, CreateStartsInStateOneOfTableZero) {
  EXPECT_EQ(record().state, 1);
  EXPECT_EQ(record().table, 0);
}

TEST_F(CallOrderTest, EveryStateAndOperationOfBothTablesMatchesTheProtocol) {
  struct Case {
    int16_t table;
    const std::vector<Transition> *protocol;
  };
  // Table 1 is chosen by any non-zero value.
  for (const Case &c :
       {Case{0, &kFirstProtocol}, Case{1, &kSecondProtocol}, Case{-3, &kSecondProtocol}}) {
    for (int16_t state = 0; state <= 19; ++state) {
      for (int16_t op = 0; op <= 10; ++op) {
        SCOPED_TRACE(testing::Message()
                     << "table " << c.table << " state " << state << " op " << op);
        const std::optional<int16_t> to = Expected(*c.protocol, op, state);
        // Set anew for each operation, because the StateAdvance of the previous round may have
        // moved the record.
        Put(c.table, state);
        EXPECT_EQ(StateCheck(&slot_, op), to ? Status::Ok : Status::Refused);
        EXPECT_EQ(record().state, state); // a check never moves the record
        // The same forbidden pair yields Refused from the check but StepFailed from the advance.
        EXPECT_EQ(StateAdvance(&slot_, op), to ? Status::Ok : Status::StepFailed);
        EXPECT_EQ(record().state, to.value_or(state));
        EXPECT_EQ(record().table, c.table);
      }
    }
  }
}

TEST_F(CallOrderTest, OperationsOutsideZeroToTenFailBothSteps) {
  for (int16_t table : {0, 1}) {
    for (int16_t state : {1, 2, 3, 9, 10, 11}) {
      // The neighbours of the range, -1 and 11, one value beyond, and the int16_t extremes. Unlike
      // an operation in range that the state forbids, these make StateCheck itself return
      // StepFailed, not Refused.
      for (int16_t op : {-32768, -1, 11, 12, 32767}) {
        Put(table, state);
        EXPECT_EQ(StateCheck(&slot_, op), Status::StepFailed);
        EXPECT_EQ(StateAdvance(&slot_, op), Status::StepFailed);
        EXPECT_EQ(record().state, state);
      }
    }
  }
}

TEST_F(CallOrderTest, TheFirstProtocolRunsJobPagesAndLines) {
  const Operation road[] = {Operation::InitJob,  Operation::InitPage, Operation::Produce,
                            Operation::Complete, Operation::Produce,  Operation::Complete,
                            Operation::Flush,    Operation::Complete, Operation::InitPage};
  // Entry i is the state after step i, starting from the created state 1. Flush takes 3 to 7, and
  // the Complete after it goes to 2 instead of 3, so the next page needs InitPage again.
  const int16_t states[] = {2, 3, 4, 3, 4, 3, 7, 2, 3};
  for (size_t i = 0; i < std::size(road); ++i) {
    ASSERT_EQ(StateCheck(&slot_, road[i]), Status::Ok) << i;
    ASSERT_EQ(StateAdvance(&slot_, road[i]), Status::Ok) << i;
    EXPECT_EQ(record().state, states[i]) << i;
    // Form feed is never allowed in the first protocol.
    EXPECT_EQ(StateCheck(&slot_, Operation::FormFeed), Status::Refused) << i;
  }
}

TEST_F(CallOrderTest, SelectProtocolSwitchesOnlyForProtocolOne) {
  for (uint16_t protocol : {0, 1, 2, 0xFFFF}) {
    Put(0, 1);
    JobParams params{};
    params.protocol = protocol;
    EXPECT_EQ(StateSelectProtocol(&slot_, &params), Status::Ok) << protocol;
    EXPECT_EQ(record().table, protocol == 1 ? 1 : 0) << protocol;
    EXPECT_EQ(record().state, protocol == 1 ? 9 : 1) << protocol;
  }
}

TEST_F(CallOrderTest, SelectProtocolFailsOutsideStateOneAndChangesNothing) {
  JobParams params{};
  params.protocol = 1;
  for (int16_t state = 0; state <= 19; ++state) {
    if (state == 1)
      continue;
    Put(0, state);
    EXPECT_EQ(StateSelectProtocol(&slot_, &params), Status::StepFailed) << state;
    EXPECT_EQ(record().state, state);
    EXPECT_EQ(record().table, 0);
  }
  // Once switched, a second selection is refused: state 9 is not 1.
  Put(0, 1);
  ASSERT_EQ(StateSelectProtocol(&slot_, &params), Status::Ok);
  EXPECT_EQ(StateSelectProtocol(&slot_, &params), Status::StepFailed);
  EXPECT_EQ(record().state, 9);
}

TEST_F(CallOrderTest, NullRecordOrParametersFailEveryStep) {
  // The slot itself exists but holds no record; its address, not a null pointer, is what the steps
  // receive.
  MemHandle empty = nullptr;
  JobParams params{};
  EXPECT_EQ(StateSelectProtocol(&empty, &params), Status::StepFailed);
  EXPECT_EQ(StateCheck(&empty, Operation::InitJob), Status::StepFailed);
  EXPECT_EQ(StateAdvance(&empty, Operation::InitJob), Status::StepFailed);
  EXPECT_EQ(StateSelectProtocol(&slot_, nullptr), Status::StepFailed);
  EXPECT_EQ(record().state, 1);
}

TEST(StateCreate, FailedAllocationLeavesTheSlotUntouched) {
  alloc_hooks::Reset();
  const int64_t live = alloc_hooks::LiveBlocks();
  int marker = 0;
  // A non-null address that no allocation could return, so a write to the slot shows, even one of
  // nullptr.
  MemHandle slot = &marker;
  alloc_hooks::FailAllocation(1);
  EXPECT_EQ(StateCreate(&slot), Status::StepFailed);
  EXPECT_EQ(slot, &marker);
  EXPECT_EQ(alloc_hooks::LiveBlocks(), live);
  // Reached even when a check above fails, since EXPECT does not return, so the failure armed here
  // is not left for later tests.
  alloc_hooks::Reset();
}

} // namespace
} // namespace inkband
