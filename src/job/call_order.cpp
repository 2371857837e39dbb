// The call-order state machine: a lookup in the transition table that the
// instance's protocol selects.
#include "job/call_order.h"

#include "core/mem_handle.h"
#include "tables/transition_tables.h"

namespace inkband {
namespace {

// Keeps a small locked record of state and table number and answers from it whether an operation
// may run now. StateCheck only reads the record, while StateAdvance moves it, so callers check
// first and advance separately. Protocol selection has to come before the first advance, since it
// accepts only the initial state.
inline constexpr int16_t kInitialState = 1;
inline constexpr int16_t kSecondProtocolState = 9;
inline constexpr uint16_t kSecondProtocol = INKBAND_PROTOCOL_SECOND;

// The entry that decides `operation` in the record's current state: its
// transition, or the operation's terminator.
template <size_t N>
const TransitionEntry &Lookup(const TransitionTable<N> &table, int16_t operation, int16_t state) {
  // index gives the start of the operation's run of entries. The scan has no other bound, so each
  // run must end in an entry with fromState -1, and callers must range-check the operation first.
  int pos = table.index[operation];
  while (table.entries[pos].fromState != state && table.entries[pos].fromState != -1)
    ++pos;
  return table.entries[pos];
}

const TransitionEntry &Lookup(const StateRecord &record, int16_t operation) {
  return record.table == 0 ? Lookup(kTransitionTable0, operation, record.state)
                           : Lookup(kTransitionTable1, operation, record.state);
}

bool IsOperation(int16_t operation) { return operation >= 0 && operation < kOperationCount; }

} // namespace

Status StateCreate(MemHandle *slot) {
  MemHandle handle = MemAlloc(sizeof(StateRecord));
  auto *record = LockAs<StateRecord>(handle);
  if (record == nullptr)
    return Status::StepFailed;
  // The slot is written only once the record is filled in, so a failed creation leaves it
  // untouched.
  record->state = kInitialState;
  record->table = 0;
  MemUnlock(handle);
  *slot = handle;
  return Status::Ok;
}

Status StateSelectProtocol(MemHandle *slot, const JobParams *params) {
  auto *record = LockAs<StateRecord>(*slot);
  if (record == nullptr || params == nullptr)
    return Status::StepFailed;
  Status status = Status::StepFailed;
  // Protocol 1 moves the record from state 1 to state 9, so a second selection then returns
  // StepFailed. Other protocols leave state 1 and table 0, and selection can be repeated.
  if (record->state == kInitialState) {
    if (params->protocol == kSecondProtocol) {
      record->table = 1;
      record->state = kSecondProtocolState;
    }
    status = Status::Ok;
  }
  MemUnlock(*slot);
  return status;
}

Status StateCheck(MemHandle *slot, int16_t operation) {
  auto *record = LockAs<StateRecord>(*slot);
  if (record == nullptr)
    return Status::StepFailed;
  Status status = Status::StepFailed;
  // For a state the run does not list, the terminator's own result is the answer.
  if (IsOperation(operation))
    status = static_cast<Status>(Lookup(*record, operation).result);
  MemUnlock(*slot);
  return status;
}

Status StateAdvance(MemHandle *slot, int16_t operation) {
  auto *record = LockAs<StateRecord>(*slot);
  if (record == nullptr)
    return Status::StepFailed;
  Status status = Status::StepFailed;
  if (IsOperation(operation)) {
    const TransitionEntry &entry = Lookup(*record, operation);
    // A terminator means no transition: the state stays put. The entry's result is not consulted
    // here, only in StateCheck.
    if (entry.fromState != -1) {
      record->state = entry.toState;
      status = Status::Ok;
    }
  }
  MemUnlock(*slot);
  return status;
}

} // namespace inkband
