// Page setup (OutputInitPart): refreshes the parameter copy and resets the
// page state. Once the call order accepts it, it cannot fail.
#include <cstring>

#include "interface/call_order.h"
#include "interface/instance.h"
#include "interface/mem_handle.h"
#include "interface/operations.h"

namespace inkband {
namespace {

// Parameter copies at least this new are refreshed at every page start.
inline constexpr int16_t kRefreshedParamsVersion = 0x0103;

void ResetPage(OutputInstance *instance, const JobParams *params) {
  const JobParams *source = params;
  if (instance->paramsVersion >= kRefreshedParamsVersion) {
    // The first word of the copy keeps the mode of the job setup.
    const uint16_t mode = instance->jobParams.mode;
    std::memcpy(&instance->jobParams, params, sizeof(JobParams));
    instance->jobParams.mode = mode;
    source = &instance->jobParams;
  }

  instance->lastInkLine = 0;
  instance->currentLine = 0;
  instance->firstLine = 1;
  instance->headerPending = 1;
  instance->pendingSkip = 0;
  instance->bandRow = 0;
  for (uint8_t &hasData : instance->planeHasData)
    hasData = 0;
  instance->colorSetPending = -1;
  instance->feedModeCode = static_cast<int16_t>(source->feedMode);
}

} // namespace

Status StartPage(MemHandle *instanceSlot, const JobParams *params) {
  if (instanceSlot == nullptr || params == nullptr)
    return Status::Failed;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return Status::Failed;

  // The advance comes before the work, which cannot fail.
  Status status = Status::Failed;
  if (StateCheck(&instance->stateRecord, Operation::InitPage) == Status::Ok &&
      !IsFailure(StateAdvance(&instance->stateRecord, Operation::InitPage))) {
    ResetPage(instance, params);
    status = Status::Ok;
  }
  MemUnlock(*instanceSlot);
  return status;
}

} // namespace inkband
