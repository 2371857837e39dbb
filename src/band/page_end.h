// The page end shared by OutputFlush and OutputFormFeed.
#pragma once

#include "common/status.h"
#include "interface/instance.h"

namespace inkband {

// Emits the partial band and builds the chunk list: Ok or NoMemory.
[[nodiscard]] Status FinishPage(OutputInstance *instance);

} // namespace inkband
