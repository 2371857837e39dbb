// The ten C-linkage exports: the only symbols the shared library shows.
#include "api/export_steps.h"
#include "inkband/inkband.h"
#include "job/instance_lifecycle.h"

using inkband::ToCode;

extern "C" {

INKBAND_API StatusCode OutputOpen(MemHandle *instanceSlot) {
  return ToCode(inkband::OpenInstance(instanceSlot));
}

INKBAND_API void OutputClose(MemHandle *instanceSlot) { inkband::CloseInstance(instanceSlot); }

// Without an instance slot there is nothing to set up, so this fails on each call; jobs are set up
// through OutputInitTwo.
INKBAND_API StatusCode OutputInit(void) { return ToCode(inkband::Status::Failed); }

// Carries no raster line and yields no output: it only checks and advances the call order, and
// passes a refusal on as its own status.
INKBAND_API StatusCode OutputProduce(MemHandle *instanceSlot) {
  return ToCode(inkband::ProduceWithoutLine(instanceSlot));
}

INKBAND_API StatusCode OutputInitTwo(MemHandle *instanceSlot, const JobParams *params,
                                     uint16_t mode) {
  return ToCode(inkband::SetUpJob(instanceSlot, params, mode));
}

INKBAND_API StatusCode OutputInitPart(MemHandle *instanceSlot, const JobParams *params) {
  return ToCode(inkband::StartPage(instanceSlot, params));
}

// When producing the line fails, *result is left as it was, so the host must check the status
// before using the handle.
INKBAND_API StatusCode OutputProduceTwo(MemHandle *instanceSlot, const RasterLine *line,
                                        MemHandle *result) {
  return ToCode(inkband::ProduceLine(instanceSlot, line, result));
}

// The false picks the flush operation, and *result receives the chunk list handle.
INKBAND_API StatusCode OutputFlush(MemHandle *instanceSlot, MemHandle *result) {
  return ToCode(inkband::EndPage(instanceSlot, result, false));
}

// Same page end as OutputFlush, but *result receives the result block handle instead, so the two
// results are not interchangeable.
INKBAND_API StatusCode OutputFormFeed(MemHandle *instanceSlot, MemHandle *result) {
  return ToCode(inkband::EndPage(instanceSlot, result, true));
}

// Call this only after the chunks are sent, since it frees the overflow buffers their entries
// refer to.
INKBAND_API StatusCode OutputComplete(MemHandle *instanceSlot) {
  return ToCode(inkband::CompleteCall(instanceSlot));
}

} // extern "C"
