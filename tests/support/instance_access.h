// Direct access to an instance's internals for tests that link the static
// library: the record behind a host's handle and its call-order state.
#pragma once

#include "core/instance.h"
#include "job/call_order.h"

namespace inkband::test {

[[nodiscard]] inline OutputInstance *InstanceOf(MemHandle handle) {
  return static_cast<OutputInstance *>(handle);
}

[[nodiscard]] inline StateRecord &StateOf(MemHandle handle) {
  return *static_cast<StateRecord *>(InstanceOf(handle)->stateRecord);
}

} // namespace inkband::test
