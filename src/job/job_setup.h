// Job setup: choosing the job's planes from the plane table and allocating
// the job's buffers.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/status.h"
#include "tables/job_configuration.h"

namespace inkband {

// The work of OutputInitTwo once the call order admits it, against a given
// table: Ok, or Failed for a bad mode, an unusable configuration or memory
// exhausted.
[[nodiscard]] Status ConfigureJob(OutputInstance *instance, const JobParams *params, uint16_t mode,
                                  const PlaneTableData &table);

} // namespace inkband
