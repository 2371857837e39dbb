// Page setup: the page state a new page starts from.
#pragma once

#include "core/instance.h"

namespace inkband {

// Refreshes the parameter copy from params (keeping the job's mode in its
// first word) and resets the page state. Cannot fail.
void ResetPage(OutputInstance *instance, const JobParams *params);

} // namespace inkband
