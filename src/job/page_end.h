// The page end shared by OutputFlush and OutputFormFeed.
#pragma once

#include "core/instance.h"
#include "core/status.h"

namespace inkband {

// Emits the rest of the page (a full band left over, the partial band) and
// builds the chunk list: Ok or NoMemory. The page is over either way.
[[nodiscard]] Status FinishPage(OutputInstance *instance);

} // namespace inkband
