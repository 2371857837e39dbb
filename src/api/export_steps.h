// What each export does around its job work: the instance lock, the
// call-order check and advance, and the handle written to *result.
// exports.cpp turns these results into StatusCode values.
#pragma once

#include "core/status.h"
#include "inkband/inkband.h"
#include "job/job_setup.h"

namespace inkband {

[[nodiscard]] Status SetUpJob(MemHandle *instanceSlot, const JobParams *params, uint16_t mode);
// SetUpJob against a given plane table, for tests of the setup's checks.
[[nodiscard]] Status SetUpJobFromTable(MemHandle *instanceSlot, const JobParams *params,
                                       uint16_t mode, const PlaneTableData &table);
[[nodiscard]] Status StartPage(MemHandle *instanceSlot, const JobParams *params);
[[nodiscard]] Status ProduceLine(MemHandle *instanceSlot, const RasterLine *line,
                                 MemHandle *result);
[[nodiscard]] Status ProduceWithoutLine(MemHandle *instanceSlot);
// OutputFlush (formFeed false) and OutputFormFeed (true).
[[nodiscard]] Status EndPage(MemHandle *instanceSlot, MemHandle *result, bool formFeed);
[[nodiscard]] Status CompleteCall(MemHandle *instanceSlot);

} // namespace inkband
