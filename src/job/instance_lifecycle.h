// Creating and destroying an instance with every block that hangs from it.
#pragma once

#include "core/status.h"
#include "inkband/inkband.h"

namespace inkband {

// OutputOpen's work: OpenOk, or OpenFailed with nothing left allocated.
[[nodiscard]] Status OpenInstance(MemHandle *instanceSlot);
// OutputClose's work: releases everything, overflow nodes included, and
// nulls the slot.
void CloseInstance(MemHandle *instanceSlot);

} // namespace inkband
