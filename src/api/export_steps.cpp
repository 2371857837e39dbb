// The steps every job export takes around its work. Each export asks the
// call order first and does nothing when refused; it advances after its work
// (OutputInitPart before it; OutputFlush and OutputFormFeed whatever their
// page end returned; OutputProduceTwo and OutputInitTwo only on success).
#include "api/export_steps.h"

#include "core/instance.h"
#include "core/mem_handle.h"
#include "job/call_order.h"
#include "job/line_production.h"
#include "job/page_end.h"
#include "job/page_setup.h"
#include "output/buffer_chain.h"

namespace inkband {
namespace {

// Runs step on the instance in the slot, locked for the call; Failed for a
// null slot or an empty one.
template <typename Step> Status WithInstance(MemHandle *instanceSlot, Step step) {
  if (instanceSlot == nullptr)
    return Status::Failed;
  auto *instance = LockAs<OutputInstance>(*instanceSlot);
  if (instance == nullptr)
    return Status::Failed;
  const Status status = step(instance);
  MemUnlock(*instanceSlot);
  return status;
}

bool Admits(OutputInstance *instance, Operation op) {
  return StateCheck(&instance->stateRecord, op) == Status::Ok;
}

bool Advance(OutputInstance *instance, Operation op) {
  return !IsFailure(StateAdvance(&instance->stateRecord, op));
}

// The handle of the chunk list header, which producing calls hand over.
MemHandle ListHandleOf(OutputInstance *instance) {
  auto *result = LockAs<ResultBlock>(instance->resultBlock);
  const MemHandle list = result->listHandle;
  MemUnlock(instance->resultBlock);
  return list;
}

} // namespace

Status SetUpJobFromTable(MemHandle *instanceSlot, const JobParams *params, uint16_t mode,
                         const PlaneTableData &table) {
  if (params == nullptr)
    return Status::Failed;
  return WithInstance(instanceSlot, [&](OutputInstance *instance) {
    // The protocol switch comes first and stays even if the setup fails.
    if (IsFailure(StateSelectProtocol(&instance->stateRecord, params)))
      return Status::Failed;
    if (!Admits(instance, Operation::InitJob))
      return Status::Failed;
    if (IsFailure(ConfigureJob(instance, params, mode, table)))
      return Status::Failed;
    return Advance(instance, Operation::InitJob) ? Status::Ok : Status::Failed;
  });
}

Status SetUpJob(MemHandle *instanceSlot, const JobParams *params, uint16_t mode) {
  return SetUpJobFromTable(instanceSlot, params, mode, PlaneTable);
}

Status StartPage(MemHandle *instanceSlot, const JobParams *params) {
  if (params == nullptr)
    return Status::Failed;
  return WithInstance(instanceSlot, [&](OutputInstance *instance) {
    // The advance comes before the work, which cannot fail.
    if (!Admits(instance, Operation::InitPage) || !Advance(instance, Operation::InitPage))
      return Status::Failed;
    ResetPage(instance, params);
    return Status::Ok;
  });
}

Status ProduceLine(MemHandle *instanceSlot, const RasterLine *line, MemHandle *result) {
  return WithInstance(instanceSlot, [&](OutputInstance *instance) {
    if (!Admits(instance, Operation::Produce))
      return Status::Failed;
    if (line == nullptr || result == nullptr)
      return Status::Failed;
    const Status status = ProduceRasterLine(instance, line);
    if (IsFailure(status))
      return status;
    *result = ListHandleOf(instance);
    return Advance(instance, Operation::Produce) ? status : Status::Failed;
  });
}

Status ProduceWithoutLine(MemHandle *instanceSlot) {
  return WithInstance(instanceSlot, [](OutputInstance *instance) {
    const Status status = StateCheck(&instance->stateRecord, Operation::Produce);
    if (status == Status::Ok)
      return Advance(instance, Operation::Produce) ? Status::Ok : Status::Failed;
    return status == Status::Refused ? Status::Refused : Status::Failed;
  });
}

Status EndPage(MemHandle *instanceSlot, MemHandle *result, bool formFeed) {
  return WithInstance(instanceSlot, [&](OutputInstance *instance) {
    const Operation op = formFeed ? Operation::FormFeed : Operation::Flush;
    if (!Admits(instance, op))
      return Status::Failed;
    if (result == nullptr)
      return Status::Failed;
    Status status = FinishPage(instance);
    // The host gets its handle and the call order moves on, also after a
    // failed page end: OutputComplete then releases what the call appended.
    *result = formFeed ? instance->resultBlock : ListHandleOf(instance);
    if (!Advance(instance, op))
      status = Status::Failed;
    return status;
  });
}

Status CompleteCall(MemHandle *instanceSlot) {
  return WithInstance(instanceSlot, [](OutputInstance *instance) {
    if (!Admits(instance, Operation::Complete))
      return Status::Failed;
    // The host has sent every chunk: the overflow buffers go.
    ReleaseOverflow(instance);
    return Advance(instance, Operation::Complete) ? Status::Ok : Status::Failed;
  });
}

} // namespace inkband
