// The call-order state machine that every job export consults.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "inkband/inkband.h"

namespace inkband {

struct StateRecord {
  int16_t state; // 0..7 in table 0, 8..19 in table 1
  int16_t table; // 0: table 0; anything else: table 1
};
static_assert(sizeof(StateRecord) == 4);

// Operation numbers the exports pass.
enum class Operation : int16_t {
  InitJob = 1,  // OutputInitTwo
  InitPage = 3, // OutputInitPart
  Produce = 4,  // OutputProduce, OutputProduceTwo
  Complete = 5, // OutputComplete
  Flush = 6,    // OutputFlush
  FormFeed = 8, // OutputFormFeed
};

// All take the address of the instance's stateRecord field.
[[nodiscard]] Status StateCreate(MemHandle *slot);
[[nodiscard]] Status StateSelectProtocol(MemHandle *slot, const JobParams *params);
// Ok when allowed, Refused when not, StepFailed for a bad operation or record.
[[nodiscard]] Status StateCheck(MemHandle *slot, int16_t operation);
[[nodiscard]] Status StateAdvance(MemHandle *slot, int16_t operation);

[[nodiscard]] inline Status StateCheck(MemHandle *slot, Operation op) {
  return StateCheck(slot, static_cast<int16_t>(op));
}
[[nodiscard]] inline Status StateAdvance(MemHandle *slot, Operation op) {
  return StateAdvance(slot, static_cast<int16_t>(op));
}

} // namespace inkband
