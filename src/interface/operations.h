// The work behind each export. exports.cpp holds the C-linkage definitions
// and turns these results into StatusCode values; nothing else is exported.
#pragma once

#include "common/status.h"
#include "inkband/inkband.h"

namespace inkband {

// instance_lifecycle.cpp
[[nodiscard]] Status OpenInstance(MemHandle *instanceSlot);
void CloseInstance(MemHandle *instanceSlot);
[[nodiscard]] Status ProduceWithoutLine(MemHandle *instanceSlot);

// job_setup.cpp
[[nodiscard]] Status SetUpJob(MemHandle *instanceSlot, const JobParams *params,
                              uint16_t mode);

// page_setup.cpp
[[nodiscard]] Status StartPage(MemHandle *instanceSlot, const JobParams *params);

// encode/line_production.cpp
[[nodiscard]] Status ProduceLine(MemHandle *instanceSlot, const RasterLine *line,
                                 MemHandle *result);

// band/page_end.cpp: OutputFlush and OutputFormFeed
[[nodiscard]] Status EndPage(MemHandle *instanceSlot, MemHandle *result,
                             bool formFeed);
[[nodiscard]] Status CompleteCall(MemHandle *instanceSlot);

} // namespace inkband
