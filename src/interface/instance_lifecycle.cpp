// Placeholder until the instance lifecycle lands.
#include "interface/operations.h"
namespace inkband {
Status OpenInstance(MemHandle *) { return Status::OpenFailed; }
void CloseInstance(MemHandle *) {}
Status ProduceWithoutLine(MemHandle *) { return Status::Failed; }
} // namespace inkband
