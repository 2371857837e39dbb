// The configuration contract's answer for every job, asked once per process:
// hosts look a job's planes up for every media and quality they offer, and
// again for every job, so the answers are kept in a table that the first
// lookup fills (thread-safe, as any static's initialisation).
#pragma once

#include "host/job_options.h"
#include "inkband/inkband_config.h"

namespace inkband::host {

// What InkbandConfigOf says for the options' mode, media, quality, plane set
// and four-plane override; null for a bad mode or an empty configuration.
// The record lives as long as the process.
[[nodiscard]] const InkbandJobConfig *ConfigOf(const JobOptions &options);

} // namespace inkband::host
